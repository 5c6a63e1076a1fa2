/*
 * Rewrites one name into a form Windows accepts and the target encoding represents: the text is
 * composed to NFC, passed through five rewriting steps in a fixed order, and composed again. The
 * steps share three replacement rules: the escape format for one unit, fullwidth-or-format for one
 * character, and fullwidth-or-brackets for a whole text. All of them read only the encoder's
 * encoding, fullwidth switch and escape format. Reserved characters are replaced before the
 * device-name check reads the first part, and unencodable units are formatted last, so every unit
 * left by the earlier steps is checked against the encoding.
 */
#include "engine/CVNPathComponentEncoder.h"

#include <unicode/unorm2.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <array>
#include <cstdio>

#include "engine/io/RVException.h"

namespace {

bool isASCII(std::u16string_view text) {
  return std::all_of(text.begin(), text.end(), [](char16_t u) { return u < 0x80; });
}

// ASCII text, and text the quick check already finds composed, skip normalization; otherwise the
// result goes into a buffer 16 units longer than the input.
std::u16string composed(std::u16string text) {
  if (isASCII(text)) return text;
  UErrorCode error = U_ZERO_ERROR;
  const UNormalizer2* nfc = unorm2_getNFCInstance(&error);
  if (U_FAILURE(error)) RVRaiseInvalidParameter("NFC normalizer available");
  int32_t length = static_cast<int32_t>(text.size());
  if (unorm2_quickCheck(nfc, text.data(), length, &error) == UNORM_YES && U_SUCCESS(error))
    return text;
  // The quick check's status is cleared so that an error there does not make unorm2_normalize
  // return at once.
  error = U_ZERO_ERROR;
  // Composition never grows a text by more than a small factor; retry with the
  // exact size if it does.
  std::u16string result(text.size() + 16, u'\0');
  int32_t needed = unorm2_normalize(nfc, text.data(), length, result.data(),
                                    static_cast<int32_t>(result.size()), &error);
  // On overflow, needed holds the full composed length, so the second call gets an exact buffer.
  if (error == U_BUFFER_OVERFLOW_ERROR) {
    error = U_ZERO_ERROR;
    result.assign(static_cast<size_t>(needed), u'\0');
    needed = unorm2_normalize(nfc, text.data(), length, result.data(), needed, &error);
  }
  if (U_FAILURE(error)) RVRaiseInvalidParameter("NFC normalization succeeds");
  result.resize(static_cast<size_t>(needed));
  return result;
}

// The Unicode upper case of a short text, without regard to the locale.
std::u16string upperCased(std::u16string_view text) {
  std::u16string result(text);
  if (isASCII(text)) {
    for (char16_t& unit : result)
      if (unit >= u'a' && unit <= u'z') unit = static_cast<char16_t>(unit - 0x20);
    return result;
  }
  UErrorCode error = U_ZERO_ERROR;
  // Full case mapping can turn one unit into several (ß becomes SS), so the buffer allows three
  // units per input unit.
  result.assign(text.size() * 3 + 4, u'\0');
  int32_t length = u_strToUpper(result.data(), static_cast<int32_t>(result.size()), text.data(),
                                static_cast<int32_t>(text.size()), "", &error);
  if (U_FAILURE(error)) return std::u16string();  // no device name is that long
  result.resize(static_cast<size_t>(length));
  return result;
}

constexpr std::array<std::u16string_view, 22> kDeviceNames = {
    u"COM1", u"COM2", u"COM3", u"COM4", u"COM5", u"COM6", u"COM7", u"COM8",
    u"COM9", u"LPT1", u"LPT2", u"LPT3", u"LPT4", u"LPT5", u"LPT6", u"LPT7",
    u"LPT8", u"LPT9", u"CON",  u"PRN",  u"AUX",  u"NUL",
};

bool isDeviceName(std::u16string_view part) {
  // Upper-casing never lowers the number of code points, so a part of more
  // than eight units cannot become a four-letter device name.
  if (part.empty() || part.size() > 8) return false;
  // For example, "Com1" upper-cases to "COM1" and matches, while "COM10" does not.
  std::u16string upper = upperCased(part);
  return std::find(kDeviceNames.begin(), kDeviceNames.end(), upper) != kDeviceNames.end();
}

// Control characters plus the nine printable characters Windows forbids in names.
bool isReservedCharacter(char16_t unit) {
  if (unit <= 0x1F || unit == 0x7F) return true;
  switch (unit) {
    case u'<':
    case u'>':
    case u':':
    case u'"':
    case u'/':
    case u'\\':
    case u'|':
    case u'?':
    case u'*':
      return true;
    default:
      return false;
  }
}

// Space and U+0021...U+007E have fullwidth forms; 0 for any other unit.
char16_t fullwidthForm(char16_t unit) {
  // Space maps to the ideographic space; the rest shift by 0xFEE0, so '<' (0x3C) becomes 0xFF1C.
  if (unit == u' ') return 0x3000;
  if (unit >= 0x21 && unit <= 0x7E) return static_cast<char16_t>(unit + 0xFEE0);
  return 0;
}

bool isRepresentableUnit(char16_t unit, CVNStringEncoding encoding) {
  // Every offered encoding represents ASCII, control characters included.
  if (unit < 0x80) return true;
  // Each unit is tested on its own, so a surrogate half is never representable and always gets
  // formatted.
  return CVNCanEncodeString(std::u16string_view(&unit, 1), encoding);
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// At most one conversion, of an integer, so that handing the format one
// unsigned int is always well defined. Widths stay below 1000.
bool isValidEscapeFormat(std::string_view format) {
  // "(U+%04X)" passes: flag '0', one width digit, conversion 'X', one conversion in all. "_" has
  // none and passes; a trailing lone '%' or "%s" fails.
  int conversions = 0;
  for (size_t i = 0; i < format.size(); ++i) {
    if (format[i] != '%') continue;
    if (++i < format.size() && format[i] == '%') continue;
    while (i < format.size() && std::string_view("-+ #0").find(format[i]) != std::string_view::npos)
      ++i;
    size_t digits = 0;
    while (i < format.size() && isDigit(format[i])) ++i, ++digits;
    if (i < format.size() && format[i] == '.') {
      ++i;
      while (i < format.size() && isDigit(format[i])) ++i, ++digits;
    }
    // Width and precision digits are counted together, so "%10.5d" (four digits) is refused.
    if (digits > 3) return false;
    if (i >= format.size() || std::string_view("diouxX").find(format[i]) == std::string_view::npos)
      return false;
    ++conversions;
  }
  return conversions <= 1;
}

}  // namespace

void CVNPathComponentEncoder::setCharacterEscapeFormat(std::optional<std::string> format) {
  // No format at all is accepted; it makes the format rule drop units.
  RVParameterAssert(!format || isValidEscapeFormat(*format));
  _characterEscapeFormat = std::move(format);
}

std::u16string CVNPathComponentEncoder::encodePathComponentForWindowsFileSystem(
    std::u16string_view component) const {
  // A ":" on Linux is the colon the user typed, not a Mac "/" shown as ":",
  // so it is escaped as itself.
  std::u16string text = composed(std::u16string(component));
  text = _escapeReservedFileNamesForWindowsFileSystem(text);
  text = _escapeReservedCharactersForWindowsFileSystem(text);
  // "aux." becomes "ａｕｘ." here when fullwidth forms are on and representable, and "ａｕｘ．" after the
  // next step.
  text = _escapeReservedDeviceNamesForWindowsFileSystem(text);
  text = _escapeInvalidFileNamesForWindowsFileSystem(text);
  text = _formatAllUnencodableCharacters(text);
  // Replacements can leave a combining mark after a different base, for instance when a unit
  // between them is dropped, so the text is composed again.
  return composed(std::move(text));
}

std::u16string CVNPathComponentEncoder::_escapeReservedFileNamesForWindowsFileSystem(
    std::u16string_view text) const {
  // "." becomes "．" or "(.)", and ".." becomes "．．" or "(..)".
  if (text == u"." || text == u"..")
    return _convertAllCharactersToFullwidthOrBracketStringWholly(text);
  return std::u16string(text);
}

std::u16string CVNPathComponentEncoder::_escapeReservedCharactersForWindowsFileSystem(
    std::u16string_view text) const {
  std::u16string result;
  result.reserve(text.size());
  for (char16_t unit : text) {
    if (isReservedCharacter(unit))
      result += _convertCharacterToFullwidthOrFormatCharacter(unit);
    else
      result += unit;
  }
  return result;
}

std::u16string CVNPathComponentEncoder::_escapeReservedDeviceNamesForWindowsFileSystem(
    std::u16string_view text) const {
  // Without a dot the whole text is the first part; a leading dot gives an empty first part, which
  // is never a device name.
  size_t dot = text.find(u'.');
  std::u16string_view first = text.substr(0, dot);
  if (!isDeviceName(first)) return std::u16string(text);
  // Only the first part is escaped: with fullwidth off, "nul.tar.gz" becomes "(nul).tar.gz".
  std::u16string result = _convertAllCharactersToFullwidthOrBracketStringWholly(first);
  if (dot != std::u16string_view::npos) result += text.substr(dot);
  return result;
}

std::u16string CVNPathComponentEncoder::_escapeInvalidFileNamesForWindowsFileSystem(
    std::u16string_view text) const {
  std::u16string result(text);
  // One trailing space, then one trailing period: "a ." becomes "a (.)", and "a. " becomes "a.(
  // )", which no longer ends with a period.
  if (!result.empty() && result.back() == u' ') {
    result.pop_back();
    result += _convertAllCharactersToFullwidthOrBracketStringWholly(u" ");
  }
  if (!result.empty() && result.back() == u'.') {
    result.pop_back();
    result += _convertAllCharactersToFullwidthOrBracketStringWholly(u".");
  }
  return result;
}

std::u16string CVNPathComponentEncoder::_formatAllUnencodableCharacters(
    std::u16string_view text) const {
  std::u16string result;
  result.reserve(text.size());
  for (char16_t unit : text) {
    if (isRepresentableUnit(unit, _encoding))
      result += unit;
    else
      result += _formatCharacter(unit);
  }
  return result;
}

std::u16string CVNPathComponentEncoder::_formatCharacter(char16_t unit) const {
  // An empty result makes the caller drop the unit.
  if (!_characterEscapeFormat) return std::u16string();
  const char* format = _characterEscapeFormat->c_str();
  unsigned int value = unit;
  // A sizing pass, then a writing pass into length + 1 bytes; the terminating NUL is popped
  // afterwards.
  int length = std::snprintf(nullptr, 0, format, value);
  RVParameterAssert(length >= 0);
  std::string formatted(static_cast<size_t>(length) + 1, '\0');
  std::snprintf(formatted.data(), formatted.size(), format, value);
  formatted.pop_back();
  std::optional<std::u16string> result = CVNUTF16FromUTF8(formatted);
  // The formatted text must itself be representable, or the assertion fails.
  RVParameterAssert(result && CVNCanEncodeString(*result, _encoding));
  return *result;
}

std::u16string CVNPathComponentEncoder::_convertCharacterToFullwidthOrFormatCharacter(
    char16_t unit) const {
  if (_triesConvertingToFullwidth) {
    char16_t fullwidth = fullwidthForm(unit);
    // With UTF-8 every fullwidth form passes; a code page that lacks it falls back to the format
    // rule.
    if (fullwidth && CVNCanEncodeString(std::u16string_view(&fullwidth, 1), _encoding))
      return std::u16string(1, fullwidth);
  }
  return _formatCharacter(unit);
}

std::u16string CVNPathComponentEncoder::_bracketStringWholly(std::u16string_view text) const {
  std::u16string result;
  result.reserve(text.size() + 2);
  result += u'(';
  result += text;
  result += u')';
  return result;
}

std::u16string CVNPathComponentEncoder::_convertAllCharactersToFullwidthOrBracketStringWholly(
    std::u16string_view text) const {
  // All or nothing: units without a fullwidth form stay as they are, and if any unit of the mapped
  // text cannot be encoded, the original text is bracketed instead.
  if (_triesConvertingToFullwidth) {
    std::u16string mapped(text);
    for (char16_t& unit : mapped)
      if (char16_t fullwidth = fullwidthForm(unit)) unit = fullwidth;
    if (CVNCanEncodeString(mapped, _encoding)) return mapped;
  }
  return _bracketStringWholly(text);
}
