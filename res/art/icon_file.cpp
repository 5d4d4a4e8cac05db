// Writes the program icon (icon 101, a 64 x 64 PNG) into a file, for the desktop's icon theme.
//   qirn-icon-file OUT.png
#include <cstdio>

#include "res/art_data.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: qirn-icon-file OUT.png\n");
    return 2;
  }
  std::FILE* out = std::fopen(argv[1], "wb");
  if (!out) {
    std::perror(argv[1]);
    return 1;
  }
  const bool written = std::fwrite(res::kProgramIconPng, 1, res::kProgramIconPngSize, out) == res::kProgramIconPngSize;
  if (std::fclose(out) != 0 || !written) {
    std::perror(argv[1]);
    std::remove(argv[1]);
    return 1;
  }
  return 0;
}
