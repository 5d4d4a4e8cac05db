// Images: bitmaps decoded from PNG or BMP (SDL_image; no display needed), and the program's
// image resources registered by id.
#include <SDL2/SDL_image.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <unordered_map>

#include "platform/files.h"
#include "platform/wm_internal.h"

namespace wm {

// The handle given out for a bitmap is this object's address; handles loaded from one resource
// share its surface, which is freed when the last holder lets go.
struct Bitmap {
  std::shared_ptr<SDL_Surface> surface;
};

namespace {

// All state here is guarded by mu: the registered resource bytes, their decoded surfaces kept for
// reuse, and the live bitmaps, each owned by the map under its own address.
struct Images {
  std::mutex mu;
  std::map<int, std::string> resourceBytes;
  std::map<int, std::shared_ptr<SDL_Surface>> resourceSurfaces;
  std::unordered_map<Bitmap*, std::unique_ptr<Bitmap>> bitmaps;
};
Images& I() {
  static Images i;
  return i;
}

// Images larger than this on either side are refused (a damaged or hostile file).
constexpr int kMaxImageSide = 8192;
// Larger files are never read or decoded; the bound also keeps the size within the int that
// SDL_RWFromConstMem takes.
constexpr std::size_t kMaxImageFileBytes = 64u << 20;

// Only PNG and BMP are images here, and only of a sane size: the header is read before anything
// is decoded, so a file that claims huge dimensions costs nothing.
bool SizeAcceptable(const unsigned char* p, std::size_t size, int maxWidth, int maxHeight, const char** type) {
  static const unsigned char kPng[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  long long w = 0, h = 0;
  // PNG: the signature, then the IHDR chunk, whose big-endian width and height start at bytes 16
  // and 20; bytes 00 00 01 00 give a width of 256.
  if (size >= 24 && std::memcmp(p, kPng, 8) == 0 && std::memcmp(p + 12, "IHDR", 4) == 0) {
    w = (static_cast<long long>(p[16]) << 24) | (p[17] << 16) | (p[18] << 8) | p[19];
    h = (static_cast<long long>(p[20]) << 24) | (p[21] << 16) | (p[22] << 8) | p[23];
    *type = "PNG";
  } else if (size >= 26 && p[0] == 'B' && p[1] == 'M') {
    // BMP: little-endian signed width and height at bytes 18 and 22; a negative height marks a
    // top-down image and counts by its magnitude, so -100 gives 100 rows.
    const std::int32_t bw = static_cast<std::int32_t>(p[18] | (p[19] << 8) | (p[20] << 16) | (static_cast<std::uint32_t>(p[21]) << 24));
    const std::int32_t bh = static_cast<std::int32_t>(p[22] | (p[23] << 8) | (p[24] << 16) | (static_cast<std::uint32_t>(p[25]) << 24));
    w = bw;
    h = bh < 0 ? -static_cast<long long>(bh) : bh;
    *type = "BMP";
  } else {
    return false;
  }
  // Zero or negative sides fail, and the caller's limits can lower the bound but never raise it
  // above kMaxImageSide.
  return w > 0 && h > 0 && w <= std::min(maxWidth, kMaxImageSide) && h <= std::min(maxHeight, kMaxImageSide);
}

}  // namespace

namespace detail {

std::shared_ptr<SDL_Surface> DecodeImage(const void* data, std::size_t size, int maxWidth, int maxHeight) {
  if (!data || size == 0 || size > kMaxImageFileBytes) return nullptr;
  const char* type = nullptr;
  if (!SizeAcceptable(static_cast<const unsigned char*>(data), size, maxWidth, maxHeight, &type)) return nullptr;
  SDL_RWops* rw = SDL_RWFromConstMem(data, static_cast<int>(size));
  if (!rw) return nullptr;
  // Only the decoder for the type found in the header is tried; the 1 hands rw to SDL_image, which
  // closes it.
  SDL_Surface* loaded = IMG_LoadTyped_RW(rw, 1, type);
  if (!loaded) return nullptr;
  // Holds the loaded surface until return, so it is freed whether or not the conversion succeeds.
  std::shared_ptr<SDL_Surface> raw(loaded, SDL_FreeSurface);
  SDL_Surface* converted = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_ARGB8888, 0);
  if (!converted) return nullptr;
  return std::shared_ptr<SDL_Surface>(converted, SDL_FreeSurface);
}

// A registered resource is decoded once and the cached surface is served afterwards; a failed
// decode is not cached, so the next call tries again.
std::shared_ptr<SDL_Surface> ImageResource(int id) {
  std::lock_guard lk(I().mu);
  auto cached = I().resourceSurfaces.find(id);
  if (cached != I().resourceSurfaces.end()) return cached->second;
  auto bytes = I().resourceBytes.find(id);
  if (bytes == I().resourceBytes.end()) return nullptr;
  // Decoding runs under the lock, so concurrent first requests for an id decode it only once.
  auto surface = DecodeImage(bytes->second.data(), bytes->second.size(), kMaxImageSide, kMaxImageSide);
  if (surface) I().resourceSurfaces[id] = surface;
  return surface;
}

std::shared_ptr<SDL_Surface> BitmapSurface(HBITMAP bitmap) {
  std::lock_guard lk(I().mu);
  auto it = I().bitmaps.find(bitmap);
  return it == I().bitmaps.end() ? nullptr : it->second->surface;
}

}  // namespace detail

namespace {

// A null surface gives a null handle and registers nothing.
HBITMAP Adopt(std::shared_ptr<SDL_Surface> surface) {
  if (!surface) return nullptr;
  auto b = std::make_unique<Bitmap>();
  b->surface = std::move(surface);
  Bitmap* raw = b.get();
  std::lock_guard lk(I().mu);
  I().bitmaps.emplace(raw, std::move(b));
  return raw;
}

}  // namespace

void RegisterImageResource(int id, std::string pngOrBmpBytes) {
  std::lock_guard lk(I().mu);
  // Dropping the cached surface makes the next load decode the new bytes, while bitmaps already
  // loaded keep the old surface.
  I().resourceSurfaces.erase(id);
  I().resourceBytes[id] = std::move(pngOrBmpBytes);
}

HBITMAP LoadImageFile(const std::string& path, int maxWidth, int maxHeight) {
  std::string bytes;
  if (files::ReadRegularFile(path, kMaxImageFileBytes, &bytes) != files::ReadResult::Ok) return nullptr;
  return Adopt(detail::DecodeImage(bytes.data(), bytes.size(), maxWidth, maxHeight));
}

HBITMAP LoadBitmapResource(int id) { return Adopt(detail::ImageResource(id)); }

// An unknown or already deleted handle is ignored.
void DeleteBitmap(HBITMAP bitmap) {
  // Declared before the lock, so the bitmap is destroyed after the lock is released.
  std::unique_ptr<Bitmap> doomed;
  std::lock_guard lk(I().mu);
  auto it = I().bitmaps.find(bitmap);
  if (it == I().bitmaps.end()) return;
  doomed = std::move(it->second);
  I().bitmaps.erase(it);
}

bool GetBitmapSize(HBITMAP bitmap, int* width, int* height) {
  auto surface = detail::BitmapSurface(bitmap);
  if (!surface) return false;
  if (width) *width = surface->w;
  if (height) *height = surface->h;
  return true;
}

int LiveBitmapCount() {
  std::lock_guard lk(I().mu);
  return static_cast<int>(I().bitmaps.size());
}

}  // namespace wm
