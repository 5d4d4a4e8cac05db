// Font faces by family name through fontconfig. The Windows faces the program asks for are
// found where the system has them: fonts-wine's folder is added so that "Tahoma" resolves;
// any other family falls back to whatever fontconfig answers (DejaVu Sans on Debian).
#include <fontconfig/fontconfig.h>

#include <map>
#include <mutex>
#include <tuple>

#include "platform/wm_internal.h"

namespace wm {
namespace {

constexpr const char* kWineFonts = "/usr/share/wine/fonts";

struct Faces {
  std::mutex mu;
  bool ready = false;
  std::map<std::tuple<std::string, bool, bool>, FontFile> cache;
  // fontconfig keeps memory of its configuration that only FcFini gives back.
  ~Faces() {
    if (ready) FcFini();
  }
};
Faces& F() {
  static Faces f;
  return f;
}

struct PatternDeleter {
  void operator()(FcPattern* p) const { FcPatternDestroy(p); }
};
using PatternPtr = std::unique_ptr<FcPattern, PatternDeleter>;

FontFile Match(const std::string& face, bool bold, bool italic) {
  FontFile result;
  PatternPtr pattern(FcPatternCreate());
  if (!pattern) return result;
  FcPatternAddString(pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>(face.c_str()));
  FcPatternAddInteger(pattern.get(), FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
  FcPatternAddInteger(pattern.get(), FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
  FcPatternAddBool(pattern.get(), FC_SCALABLE, FcTrue);
  FcConfigSubstitute(nullptr, pattern.get(), FcMatchPattern);
  FcDefaultSubstitute(pattern.get());
  FcResult res = FcResultNoMatch;
  PatternPtr match(FcFontMatch(nullptr, pattern.get(), &res));
  if (!match) return result;
  FcChar8* file = nullptr;
  FcChar8* family = nullptr;
  int index = 0, weight = FC_WEIGHT_REGULAR, slant = FC_SLANT_ROMAN;
  if (FcPatternGetString(match.get(), FC_FILE, 0, &file) != FcResultMatch || !file) return result;
  FcPatternGetInteger(match.get(), FC_INDEX, 0, &index);
  FcPatternGetInteger(match.get(), FC_WEIGHT, 0, &weight);
  FcPatternGetInteger(match.get(), FC_SLANT, 0, &slant);
  if (FcPatternGetString(match.get(), FC_FAMILY, 0, &family) == FcResultMatch && family)
    result.family = reinterpret_cast<const char*>(family);
  result.path = reinterpret_cast<const char*>(file);
  result.index = index;
  result.bold = weight >= FC_WEIGHT_DEMIBOLD;
  result.italic = slant != FC_SLANT_ROMAN;
  return result;
}

// Wine's bold faces (tahomabd.ttf) come out of SDL_ttf with the regular stroke, even when asked
// to embolden them: their regular face is taken instead and emboldened when drawn.
FontFile MatchDrawable(const std::string& face, bool bold, bool italic) {
  FontFile found = Match(face, bold, italic);
  if (bold && found.bold && found.path.rfind(kWineFonts, 0) == 0) {
    FontFile regular = Match(face, false, italic);
    if (!regular.path.empty() && !regular.bold) found = regular;
  }
  return found;
}

}  // namespace

FontFile ResolveFontFile(const std::string& face, bool bold, bool italic) {
  std::lock_guard lk(F().mu);
  if (!F().ready) {
    FcInit();
    FcConfigAppFontAddDir(nullptr, reinterpret_cast<const FcChar8*>(kWineFonts));
    F().ready = true;
  }
  const auto key = std::make_tuple(face, bold, italic);
  auto it = F().cache.find(key);
  if (it != F().cache.end()) return it->second;
  FontFile found = MatchDrawable(face.empty() ? std::string("Tahoma") : face, bold, italic);
  F().cache.emplace(key, found);
  return found;
}

std::string ResolvedFontFamily(HFONT font) {
  FontDesc desc;
  if (!detail::FontDescOf(font, &desc)) return {};
  return ResolveFontFile(desc.face, desc.weight >= 600, desc.italic).family;
}

}  // namespace wm
