// Mac-only items on disk, Windows-only names, and the path helpers.
#include "engine/CVNFileSystemNames.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "engine/CVNPathComponentEncoder.h"
#include "support/TestSupport.h"

namespace {

TEST(CVNFileSystemNamesTest, MacOnlyItemsByNameAndKind) {
  // The order of the kinds matters: the link step below tests kind >= LinkToFolder to cover both
  // link kinds, so a new kind placed after LinkToFolder would be made as a link.
  enum Kind { File, Folder, LinkToFolder, DanglingLink };
  const struct {
    Kind kind;
    std::vector<const char*> macOnly, notMacOnly;
  } cases[] = {
      {File,
       {".DS_Store", ".VolumeIcon.icns", ".localized", "Icon\r", "._x", "._"},
       {".Trashes", ".fseventsd", ".ds_store", "Icon", "Icon\r\r", "x._y", "_.x"}},
      {Folder,
       {".fseventsd", ".Spotlight-V100", ".Trashes", ".Trash", ".localized"},
       {".DS_Store", "._x", ".trashes", "Icon\r"}},
      // The name is the link's; the kind is the target's.
      {LinkToFolder, {".Trashes"}, {"._x"}},
      {DanglingLink, {}, {".DS_Store"}},
  };
  corvana_test::TempDir dir;
  const std::string target = dir / "target";
  ASSERT_EQ(::mkdir(target.c_str(), 0777), 0);
  // count gives each item a fresh parent folder, so no two items share one; for example, the first
  // item goes into dir/0 and the third into dir/2.
  int count = 0;
  for (const auto& c : cases) {
    for (bool expected : {true, false}) {
      for (const char* name : expected ? c.macOnly : c.notMacOnly) {
        // Each item alone in a folder of its own.
        const std::string parent = dir / std::to_string(count++), path = parent + "/" + name;
        ASSERT_EQ(::mkdir(parent.c_str(), 0777), 0);
        // Only LinkToFolder points at the real "target" folder; the dangling link points at
        // "nothing", which is never created.
        const std::string to = c.kind == LinkToFolder ? target : dir / "nothing";
        // The File branch leaves made at 0; for folders and links it holds the mkdir or symlink
        // result, which is 0 on success.
        int made = 0;
        if (c.kind == File) corvana_test::writeFile(path, std::string("x"));
        if (c.kind == Folder) made = ::mkdir(path.c_str(), 0777);
        if (c.kind >= LinkToFolder) made = ::symlink(to.c_str(), path.c_str());
        ASSERT_EQ(made, 0);
        // Streaming c.kind prints the enum's integer, so a failure names LinkToFolder as 2.
        EXPECT_EQ(isMacOSXFileSystemItem(path), expected) << c.kind << " " << name;
        if (c.kind == Folder) {
          // A trailing slash on a folder's path must give the same answer as the bare path.
          EXPECT_EQ(isMacOSXFileSystemItem(path + "/"), expected) << name;
        }
      }
    }
  }
  // A missing item is never Mac-only.
  EXPECT_FALSE(isMacOSXFileSystemItem(dir / ".DS_Store"));
}

// Matching ignores case and looks only at the last component, after dropping a trailing "/". That
// is why "x/Thumbs.db/" matches, while "desktop.ini\\x" does not, because "\\" is not a separator.
TEST(CVNFileSystemNamesTest, WindowsOnlyFilesByLastComponentWithoutRegardToCase) {
  for (const char16_t* name :
       {u"Thumbs.db", u"THUMBS.DB", u"a/b/desktop.INI", u"x/Thumbs.db/", u"/abs/DESKTOP.ini"})
    EXPECT_TRUE(isWindowsFileSystemFile(name)) << CVNUTF8FromUTF16(name);
  for (const char16_t* name :
       {u"Thumbs.db.txt", u"xThumbs.db", u"Thumbs.db/x", u"", u"/", u"Thumbs", u"desktop.ini\\x"})
    EXPECT_FALSE(isWindowsFileSystemFile(name)) << CVNUTF8FromUTF16(name);
}

// "\" separates pieces only in names from MS-DOS (host 0) and NTFS (host 11), so
// the Windows-only rule sees "Thumbs.db" in "sub\Thumbs.db" from Windows alone.
TEST(CVNFileSystemNamesTest, BackslashesSeparateInNamesFromWindows) {
  // clang-format off
  const struct { std::u16string name; uint16_t madeBy; std::u16string result; bool windowsOnly; } cases[] = {
      {u"sub\\Thumbs.db", 0x0014, u"sub/Thumbs.db", true},
      {u"sub\\Thumbs.db", 0x0B3F, u"sub/Thumbs.db", true},
      {u"sub\\Thumbs.db", 0x0314, u"sub\\Thumbs.db", false},
      {u"sub\\Thumbs.db", 0x0A14, u"sub\\Thumbs.db", false},
      {u"a\\b\\", 0x0014, u"a/b/", false},
      {u"Desktop.ini\\", 0x0014, u"Desktop.ini/", true},
      {u"\u8868\\x", 0x0014, u"\u8868/x", false}};
  // clang-format on
  for (const auto& c : cases) {
    // The high byte of madeBy is the host. Hosts 0x00 and 0x0B turn "\\" into "/", while 0x03 and
    // 0x0A keep it as it is.
    const std::u16string name = zipFileNameWithSeparators(c.name, c.madeBy);
    EXPECT_EQ(name, c.result) << CVNUTF8FromUTF16(c.name);
    // The check runs on the converted name, so "sub\\Thumbs.db" from host 3 stays one component
    // and is not Windows-only.
    EXPECT_EQ(isWindowsFileSystemFile(name), c.windowsOnly) << CVNUTF8FromUTF16(c.name);
  }
}

TEST(CVNFileSystemNamesTest, PathHelpers) {
  CVNPathComponentEncoder encoder;
  encoder.setEncoding(CVNStringEncoding::WindowsLatin1);
  // The first lambda captures this encoder by reference. pathUsingPathComponentEncoder also drops
  // empty components and the final slash, so "a//CON/b" becomes "a/(CON)/b".
  encoder.setCharacterEscapeFormat(std::string("(U+%04X)"));
  // Each function with inputs, each followed by its result.
  const std::pair<std::function<std::u16string(std::u16string_view)>, std::vector<std::u16string>>
      cases[] = {
          {[&](std::u16string_view path) { return pathUsingPathComponentEncoder(path, encoder); },
           {u"dir:1/file.", u"dir(U+003A)1/file(.)", u"", u"", u"a//CON/b", u"a/(CON)/b",
            u"/abs/x?", u"/abs/x(U+003F)", u"a/b/", u"a/b", u"./..", u"(.)/(..)"}},
          // "\" is no separator: it stays inside one component.
          {pathWithZipFileName,
           {u"a/b/", u"a/b/", u"a//b///c", u"a/b/c", u"a\\b/c", u"a\\b/c", u"name", u"name", u"",
            u""}},
          {stringByDeletingFinalPathSeparator,
           {u"a/b/", u"a/b", u"a/b", u"a/b", u"a//", u"a", u"/", u"/", u"", u"", u"a\\", u"a\\"}},
      };
  // Each texts vector alternates input and expected result. The even-size check keeps texts[i + 1]
  // from reading past the end.
  for (const auto& [function, texts] : cases) {
    ASSERT_EQ(texts.size() % 2, 0u);
    for (size_t i = 0; i < texts.size(); i += 2)
      EXPECT_EQ(function(texts[i]), texts[i + 1]) << CVNUTF8FromUTF16(texts[i]);
  }
}

}  // namespace
