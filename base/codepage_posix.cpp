// Code-page conversion on hosts without Win32: iconv from the C library,
// with Windows' substitutions for what cannot be converted.
#include <errno.h>
#include <iconv.h>

#include <atomic>
#include <cstring>
#include <map>
#include <utility>

#include "base/codepage.h"

namespace {

// The page that kCodePageAnsi resolves to here; it is atomic because any thread may read it while
// another sets it.
std::atomic<std::uint32_t> g_ansiCodePage{kCodePageWestern};

// Maps Windows code page numbers to iconv names: a few come from the table, 28591..28605 become
// ISO-8859-N (28595 gives ISO-8859-5), and any other becomes CP plus the number (936 gives CP936).
std::string IconvName(std::uint32_t codePage) {
  switch (codePage) {
    case kCodePageUtf8: return "UTF-8";
    case 1200: return "UTF-16LE";
    case 1201: return "UTF-16BE";
    case 20127: return "ASCII";
    case 20936: return "GB2312";
    case 54936: return "GB18030";
    case 51949: return "EUC-KR";
    case 20932: return "EUC-JP";
    default: break;
  }
  if (codePage >= 28591 && codePage <= 28605) return "ISO-8859-" + std::to_string(codePage - 28590);
  return "CP" + std::to_string(codePage);
}

// Code pages whose bytes below 0x80 are ASCII, so plain ASCII text needs no
// converter at all (the common case for script names, paths and numbers).
bool AsciiCompatible(std::uint32_t codePage) {
  // The listed pages and 1140..1149 always go through iconv, even for bytes below 0x80; every
  // other page may take the ASCII shortcut.
  switch (codePage) {
    case 1200: case 1201: case 12000: case 12001: case 65000:
    case 37: case 500: case 875: case 1026: case 20273: case 20278: case 20280:
    case 20284: case 20285: case 20290: case 20297: case 20420: case 20423:
    case 20424: case 20833: case 20838: case 20871: case 20880: case 20905:
    case 20924: case 21025: case 1047:
      return false;
    default:
      return !(codePage >= 1140 && codePage <= 1149);
  }
}

bool IsAscii(const char* p, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i)
    if (static_cast<unsigned char>(p[i]) >= 0x80) return false;
  return true;
}

// One open converter per direction and code page, per thread: iconv_t is not
// safe to share between threads, and opening one is expensive.
class Converter {
 public:
  // iconv_open reports failure as (iconv_t)-1; the object keeps that value so ok() can tell, and
  // the destructor closes only a real descriptor.
  Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
  ~Converter() {
    if (ok()) iconv_close(cd_);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;
  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
  iconv_t get() const { return cd_; }

 private:
  iconv_t cd_;
};

Converter* GetConverter(std::uint32_t codePage, bool toWide) {
  // Failed opens are cached too, so an unknown page is not retried. Map nodes never move, so the
  // returned pointer stays valid for the thread's life.
  thread_local std::map<std::pair<std::uint32_t, bool>, Converter> cache;
  auto key = std::make_pair(codePage, toWide);
  auto it = cache.find(key);
  if (it == cache.end()) {
    const std::string name = IconvName(codePage);
    const char* to = toWide ? "UTF-16LE" : name.c_str();
    const char* from = toWide ? name.c_str() : "UTF-16LE";
    // Built in place because Converter cannot be copied or moved.
    it = cache.emplace(std::piecewise_construct, std::forward_as_tuple(key), std::forward_as_tuple(to, from)).first;
  }
  if (!it->second.ok()) return nullptr;
  // Clears any shift state an earlier conversion left on the same descriptor.
  iconv(it->second.get(), nullptr, nullptr, nullptr, nullptr);  // reset shift state
  return &it->second;
}

std::uint32_t Resolve(std::uint32_t codePage) {
  return codePage == kCodePageAnsi ? g_ansiCodePage.load() : codePage;
}

// Runs iconv over the whole input, growing the output as needed. `onBad`
// writes a substitution and advances the input past what could not be
// converted; it returns false to stop.
template <typename OnBad>
bool RunIconv(iconv_t cd, const char* in, std::size_t inLeft, std::string& out, OnBad onBad) {
  // Starts at twice the input plus 16 bytes, so 10 input bytes give 36.
  out.assign(inLeft * 2 + 16, '\0');
  std::size_t used = 0;
  char* src = const_cast<char*>(in);
  while (inLeft > 0) {
    char* dst = &out[used];
    std::size_t outLeft = out.size() - used;
    const std::size_t r = iconv(cd, &src, &inLeft, &dst, &outLeft);
    used = out.size() - outLeft;
    // Any result other than -1 means all input was consumed.
    if (r != static_cast<std::size_t>(-1)) break;
    if (errno == E2BIG) {
      // The loop resumes where iconv stopped; src and inLeft already point past what was
      // converted.
      out.resize(out.size() * 2);
    } else if (errno == EILSEQ || errno == EINVAL) {
      // EINVAL is a sequence cut off at the end of the input, passed to onBad as atEnd.
      if (!onBad(src, inLeft, out, used, errno == EINVAL)) break;
    } else {
      // Any other errno ends the conversion as a failure.
      return false;
    }
  }
  out.resize(used);
  return true;
}

void Put(std::string& out, std::size_t& used, const char* bytes, std::size_t n) {
  // Grows to twice the needed size so repeated substitutions do not resize each time.
  if (out.size() < used + n) out.resize((used + n) * 2);
  std::memcpy(&out[used], bytes, n);
  used += n;
}

}  // namespace

std::uint32_t SystemAnsiCodePage() { return g_ansiCodePage.load(); }

bool SetSystemAnsiCodePage(std::uint32_t codePage) {
  // 0 is the alias itself and cannot be stored; both directions must open before the page is
  // accepted.
  if (codePage == kCodePageAnsi) return false;
  if (!GetConverter(codePage, true) || !GetConverter(codePage, false)) return false;
  g_ansiCodePage.store(codePage);
  return true;
}

bool WideFromMultiByte(std::string_view text, std::uint32_t codePage, WStr& out) {
  out.clear();
  text = text.substr(0, text.find('\0'));
  if (text.empty()) return false;
  codePage = Resolve(codePage);
  // The converter is opened before the shortcut, so a page that cannot be converted fails even for
  // pure ASCII text.
  Converter* conv = GetConverter(codePage, true);
  if (!conv) return false;
  if (AsciiCompatible(codePage) && IsAscii(text.data(), text.size())) {
    // Each byte below 0x80 becomes the same UTF-16 unit.
    out.assign(text.begin(), text.end());
    return true;
  }
  std::string bytes;
  const bool ok = RunIconv(conv->get(), text.data(), text.size(), bytes,
                           [](char*& src, std::size_t& left, std::string& o, std::size_t& used, bool atEnd) {
                             // Writes one U+FFFD per undecodable byte, so two bad bytes give two
                             // replacements; a sequence cut off at the end gives one replacement
                             // and stops.
                             static const char kReplacement[2] = {'\xFD', '\xFF'};  // U+FFFD, LE
                             Put(o, used, kReplacement, 2);
                             if (atEnd) return false;
                             ++src;
                             --left;
                             return true;
                           });
  if (!ok) return false;
  // The little-endian byte pairs become units, so bytes 2D 4E give U+4E2D.
  out.resize(bytes.size() / 2);
  for (std::size_t i = 0; i < out.size(); ++i)
    out[i] = static_cast<WChar>(static_cast<unsigned char>(bytes[2 * i]) |
                                (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
  // Stop at a NUL the conversion may have produced, as a C string would.
  out.resize(std::min(out.size(), out.find(WChar(0))));
  // False when nothing but a NUL came out.
  return !out.empty();
}

bool MultiByteFromWide(WStrView text, std::uint32_t codePage, std::string& out) {
  out.clear();
  text = text.substr(0, text.find(WChar(0)));
  if (text.empty()) return false;
  codePage = Resolve(codePage);
  Converter* conv = GetConverter(codePage, false);
  if (!conv) return false;
  bool ascii = AsciiCompatible(codePage);
  // The shortcut needs every unit below 0x80 and a page whose low bytes are ASCII.
  for (std::size_t i = 0; ascii && i < text.size(); ++i) ascii = text[i] < 0x80;
  if (ascii) {
    out.assign(text.begin(), text.end());
    return true;
  }
  // Serialised as UTF-16LE to match the converter's source encoding, so U+4E2D becomes 2D 4E.
  std::string le(text.size() * 2, '\0');
  for (std::size_t i = 0; i < text.size(); ++i) {
    le[2 * i] = static_cast<char>(text[i] & 0xFF);
    le[2 * i + 1] = static_cast<char>(text[i] >> 8);
  }
  const bool utf8 = codePage == kCodePageUtf8;
  return RunIconv(conv->get(), le.data(), le.size(), out,
                  [utf8](char*& src, std::size_t& left, std::string& o, std::size_t& used, bool) {
                    // UTF-8 output gets U+FFFD encoded as three bytes; other pages get '?'.
                    if (utf8) Put(o, used, "\xEF\xBF\xBD", 3);
                    else Put(o, used, "?", 1);
                    // A whole surrogate pair the code page lacks is one character.
                    const unsigned unit = static_cast<unsigned char>(src[0]) | (static_cast<unsigned char>(src[1]) << 8);
                    std::size_t skip = 2;
                    // A high surrogate followed by a low one is skipped as a pair with one
                    // substitute; a lone surrogate skips two bytes.
                    if (unit >= 0xD800 && unit < 0xDC00 && left >= 4) {
                      const unsigned next = static_cast<unsigned char>(src[2]) | (static_cast<unsigned char>(src[3]) << 8);
                      if (next >= 0xDC00 && next < 0xE000) skip = 4;
                    }
                    // When fewer bytes are left than the skip needs, the conversion ends with what
                    // was written.
                    if (left < skip) return false;
                    src += skip;
                    left -= skip;
                    return true;
                  }) && !out.empty();
}
