// Images: bitmaps decoded from PNG or BMP (SDL_image; no display needed), and the program's
// image resources registered by id.
#include <SDL2/SDL_image.h>

#include <map>
#include <mutex>
#include <unordered_map>

#include "platform/wm_internal.h"

namespace wm {

struct Bitmap {
  std::shared_ptr<SDL_Surface> surface;
};

namespace {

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

}  // namespace

namespace detail {

std::shared_ptr<SDL_Surface> DecodeImage(const void* data, std::size_t size) {
  if (!data || size == 0 || size > (64u << 20)) return nullptr;
  SDL_RWops* rw = SDL_RWFromConstMem(data, static_cast<int>(size));
  if (!rw) return nullptr;
  SDL_Surface* loaded = IMG_Load_RW(rw, 1);
  if (!loaded) return nullptr;
  std::shared_ptr<SDL_Surface> raw(loaded, SDL_FreeSurface);
  if (loaded->w <= 0 || loaded->h <= 0 || loaded->w > kMaxImageSide || loaded->h > kMaxImageSide) return nullptr;
  SDL_Surface* converted = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_ARGB8888, 0);
  if (!converted) return nullptr;
  return std::shared_ptr<SDL_Surface>(converted, SDL_FreeSurface);
}

std::shared_ptr<SDL_Surface> ImageResource(int id) {
  std::lock_guard lk(I().mu);
  auto cached = I().resourceSurfaces.find(id);
  if (cached != I().resourceSurfaces.end()) return cached->second;
  auto bytes = I().resourceBytes.find(id);
  if (bytes == I().resourceBytes.end()) return nullptr;
  auto surface = DecodeImage(bytes->second.data(), bytes->second.size());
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
  I().resourceSurfaces.erase(id);
  I().resourceBytes[id] = std::move(pngOrBmpBytes);
}

HBITMAP LoadImageFile(const std::string& path) {
  SDL_RWops* rw = SDL_RWFromFile(path.c_str(), "rb");
  if (!rw) return nullptr;
  const Sint64 size = SDL_RWsize(rw);
  std::string bytes;
  if (size > 0 && size <= (64 << 20)) {
    bytes.resize(static_cast<std::size_t>(size));
    if (SDL_RWread(rw, bytes.data(), 1, bytes.size()) != bytes.size()) bytes.clear();
  }
  SDL_RWclose(rw);
  return Adopt(detail::DecodeImage(bytes.data(), bytes.size()));
}

HBITMAP LoadBitmapResource(int id) { return Adopt(detail::ImageResource(id)); }

void DeleteBitmap(HBITMAP bitmap) {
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
