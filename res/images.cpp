/*
 * Copies each embedded byte array into a string and registers it with the window manager under the
 * id that templates name as "101" or "108".
 */
#include "res/art_data.h"
#include "res/resources.h"

namespace res {

void RegisterImages() {
  const auto bytes = [](const unsigned char* data, std::size_t size) {
    return std::string(reinterpret_cast<const char*>(data), size);
  };
  wm::RegisterImageResource(kProgramIcon, bytes(kProgramIconPng, kProgramIconPngSize));
  wm::RegisterImageResource(kDonationPicture, bytes(kDonationPictureBmp, kDonationPictureBmpSize));
}

}  // namespace res
