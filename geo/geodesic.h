// Distance on the WGS-84 ellipsoid: Vincenty's inverse formula in the arrangement of the
// U.S. National Geodetic Survey's inverse routine, limited to six passes.
#pragma once

inline constexpr double kPi = 3.141592653589793;
inline constexpr double kWgs84A = 6378137.0;
inline constexpr double kWgs84F = 0.0033528106647474805;

void GeodesicInverse(double a, double f, double latitude1, double longitude1, double latitude2,
                     double longitude2, double* distance, double* forwardAzimuth,
                     double* backAzimuth);
void Wgs84Inverse(double latitude1, double longitude1, double latitude2, double longitude2,
                  double* distance, double* forwardAzimuth, double* backAzimuth);
// The distance of Wgs84Inverse, the same to the last bit, without the work for the azimuths.
double Wgs84Distance(double latitude1, double longitude1, double latitude2, double longitude2);
double WrapAngle(double value, double modulus);
