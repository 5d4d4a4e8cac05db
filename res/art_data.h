// The program's pictures as encoded bytes (written by res/art/make_art.py).
#pragma once

#include <cstddef>

namespace res {

extern const unsigned char kProgramIconPng[];
extern const std::size_t kProgramIconPngSize;
extern const unsigned char kDonationPictureBmp[];
extern const std::size_t kDonationPictureBmpSize;

}  // namespace res
