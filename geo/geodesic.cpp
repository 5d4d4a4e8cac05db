#include "geo/geodesic.h"

#include <cmath>
#include <cstdint>

namespace {

// At most six passes: near-antipodal pairs stop unconverged, every other pair under 20,000 km
// converges well before.
constexpr int kMaxPasses = 6;
constexpr double kConvergence = 5e-11;  // radians of longitude on the auxiliary sphere

double Radians(double degrees) { return degrees * kPi / 180.0; }

// Truncation toward zero through a signed 32-bit integer. Values beyond its range saturate and
// NaN gives 0 (the result is NaN either way), so no conversion is undefined.
double TruncateInt32(double value) {
  if (!(value == value)) return 0.0;
  if (value >= 2147483647.0) return 2147483647.0;
  if (value <= -2147483648.0) return -2147483648.0;
  return static_cast<double>(static_cast<std::int32_t>(value));
}

// Vincenty's inverse solution. Symbols: φ latitude, L longitude, U reduced latitude, λ longitude
// on the auxiliary sphere, σ arc length on it, α azimuth of the geodesic at the equator,
// σm arc to the midpoint. Every expression below keeps its order of operations on purpose: the
// results are reproduced bit for bit. The azimuths are left out when their out-parameters are null.
void Solve(double a, double f, double latitude1, double longitude1, double latitude2,
           double longitude2, double* distance, double* forwardAzimuth, double* backAzimuth) {
  if (latitude1 == latitude2 && longitude1 == longitude2) {
    *distance = 0.0;
    if (forwardAzimuth != nullptr) {
      *forwardAzimuth = 0.0;
      *backAzimuth = 0.0;
    }
    return;
  }
  const double phi1 = Radians(latitude1);
  const double l1 = Radians(longitude1);
  const double phi2 = Radians(latitude2);
  const double l2 = Radians(longitude2);
  const double r = 1.0 - f;

  const double tanU1 = r * std::sin(phi1) / std::cos(phi1);
  const double tanU2 = r * std::sin(phi2) / std::cos(phi2);
  const double cosU1 = 1.0 / std::sqrt(tanU1 * tanU1 + 1.0);
  const double sinU1 = cosU1 * tanU1;
  const double cosU2 = 1.0 / std::sqrt(tanU2 * tanU2 + 1.0);
  const double p = cosU1 * cosU2;  // cosU1·cosU2
  const double q = p * tanU2;      // cosU1·sinU2
  const double w = q * tanU1;      // sinU1·sinU2

  double lambda = l2 - l1;
  double sinLambda = 0.0;
  double cosLambda = 0.0;
  double t1 = 0.0;
  double t2 = 0.0;
  double sinSigma = 0.0;
  double cosSigma = 0.0;
  double sigma = 0.0;
  double cos2Alpha = 0.0;
  double cos2SigmaM = 0.0;
  double e = 0.0;
  int passes = 0;
  bool converged = false;
  while (!converged && passes < kMaxPasses) {
    sinLambda = std::sin(lambda);
    cosLambda = std::cos(lambda);
    t1 = cosU2 * sinLambda;
    t2 = q - sinU1 * cosU2 * cosLambda;
    sinSigma = std::sqrt(t1 * t1 + t2 * t2);
    cosSigma = p * cosLambda + w;
    sigma = std::atan2(sinSigma, cosSigma);
    const double sinAlpha = p * sinLambda / sinSigma;
    cos2Alpha = -sinAlpha * sinAlpha + 1.0;
    cos2SigmaM = 2.0 * w;
    if (cos2Alpha > 0.0) cos2SigmaM = -cos2SigmaM / cos2Alpha + cosSigma;  // 2w on the equator
    e = cos2SigmaM * cos2SigmaM * 2.0 - 1.0;
    const double c = ((-3.0 * cos2Alpha + 4.0) * f + 4.0) * cos2Alpha * f / 16.0;
    const double previous = lambda;
    const double x = ((e * cosSigma * c + cos2SigmaM) * sinSigma * c + sigma) * sinAlpha;
    lambda = (1.0 - c) * x * f + l2 - l1;
    ++passes;
    converged = !(std::fabs(previous - lambda) > kConvergence);
  }

  double k = std::sqrt((1.0 / r / r - 1.0) * cos2Alpha + 1.0) + 1.0;
  k = (k - 2.0) / k;
  const double h = (k * k / 4.0 + 1.0) / (1.0 - k);
  const double d = (0.375 * k * k - 1.0) * k;
  const double y = e * cosSigma;
  const double s = 1.0 - e - e;
  *distance =
      ((((sinSigma * sinSigma * 4.0 - 3.0) * s * cos2SigmaM * d / 6.0 - y) * d / 4.0 + cos2SigmaM) *
           sinSigma * d +
       sigma) *
      h * a * r;

  if (forwardAzimuth == nullptr) return;
  const double forward = std::atan2(t1, t2);
  const double back = std::atan2(cosU1 * sinLambda, q * cosLambda - sinU1 * cosU2) + kPi;
  const double toDegrees = 180.0 / kPi;
  *forwardAzimuth = WrapAngle(forward * toDegrees, 360.0);
  *backAzimuth = WrapAngle(back * toDegrees, 360.0);
}

}  // namespace

void GeodesicInverse(double a, double f, double latitude1, double longitude1, double latitude2,
                     double longitude2, double* distance, double* forwardAzimuth,
                     double* backAzimuth) {
  Solve(a, f, latitude1, longitude1, latitude2, longitude2, distance, forwardAzimuth, backAzimuth);
}

void Wgs84Inverse(double latitude1, double longitude1, double latitude2, double longitude2,
                  double* distance, double* forwardAzimuth, double* backAzimuth) {
  Solve(kWgs84A, kWgs84F, latitude1, longitude1, latitude2, longitude2, distance, forwardAzimuth,
        backAzimuth);
}

double Wgs84Distance(double latitude1, double longitude1, double latitude2, double longitude2) {
  double distance = 0.0;
  Solve(kWgs84A, kWgs84F, latitude1, longitude1, latitude2, longitude2, &distance, nullptr, nullptr);
  return distance;
}

double WrapAngle(double value, double modulus) {
  if (value >= 0.0) return value - modulus * TruncateInt32(value / modulus);
  return value + modulus * TruncateInt32(-value / modulus + 1.0);
}
