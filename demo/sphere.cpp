/*
 * Finds the point reached by travelling a given distance and bearing from a start on a sphere of
 * the mean Earth radius, using the great-circle direct formula in radians. Its longitude is
 * normalised into [-180, 180).
 */
#include "demo/sphere.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace demo {
namespace {

constexpr double kEarthRadius = 6371008.8;  // mean radius, metres

double Radians(double degrees) { return degrees * std::numbers::pi / 180.0; }
double Degrees(double radians) { return radians * 180.0 / std::numbers::pi; }

}  // namespace

Position Destination(const Position& start, double bearingDegrees, double distanceMetres) {
  const double phi1 = Radians(start.latitude);
  const double lambda1 = Radians(start.longitude);
  const double theta = Radians(bearingDegrees);
  const double delta = distanceMetres / kEarthRadius;
  const double sinPhi2 =
      std::sin(phi1) * std::cos(delta) + std::cos(phi1) * std::sin(delta) * std::cos(theta);
  // Rounding can push the sine slightly outside [-1, 1], where asin would return NaN.
  const double phi2 = std::asin(std::clamp(sinPhi2, -1.0, 1.0));
  const double lambda2 =
      lambda1 + std::atan2(std::sin(theta) * std::sin(delta) * std::cos(phi1),
                           std::cos(delta) - std::sin(phi1) * std::sin(phi2));
  Position p;
  p.latitude = Degrees(phi2);
  // Normalise into [-180, 180).
  p.longitude = std::fmod(Degrees(lambda2) + 540.0, 360.0) - 180.0;
  return p;
}

}  // namespace demo
