// A small compact dictionary for the preview tests, built by the engine: a style sheet, entry
// links that differ only in case, a key written twice, a long key, a long article with a web
// link, images and a sound in the data archive, a link in the description, and enough
// entries for several key blocks and several record blocks.
#pragma once

#include <QColor>
#include <QImage>
#include <QString>
#include <cstdio>
#include <filesystem>
#include <string>

#include "reader/reader_fixture.h"
#include "support/temp_dir.h"

namespace qlx::test {

inline constexpr int kPreviewWords = 450;  // "word0000" to "word0449"

inline std::string WordKey(int i) {
  char key[16];
  std::snprintf(key, sizeof key, "word%04d", i);
  return key;
}

// Builds dir/dict.qlx and dir/dict.qld; returns the dictionary's path, empty on failure.
inline std::string BuildPreviewDictionary(const TempDir& dir) {
  std::string source =
      "apple\r\n`1`apple`2`a red fruit, see <a href=\"entry://Banana split\">Banana split</a>"
      " <img src=\"img/Red.png\"> <img src=\"img/none.png\"> <a "
      "href=\"sound://snd/apple.wav\">say</a>"
      " <audio src=\"snd/gone.wav\"></audio>\r\n</>\r\n"
      "apple\r\n`1`apple`2`a green one too, not a <a href=\"entry://quince\">quince</a>\r\n</>\r\n"
      "apricot\r\n`1`apricot`2`an orange fruit\r\n</>\r\n"
      "a very long headword that a narrow word list cannot show whole\r\n`2`long\r\n</>\r\n"
      "Banana split\r\n`1`Banana split`2`a dessert\r\n</>\r\n"
      "banana split\r\n`1`banana split`2`a quarrel among bananas\r\n</>\r\n";
  // A long article: many paragraphs, a web link, a file that is no sound, an entry link last.
  source += "zebra\r\n`1`zebra`2`";
  for (int i = 0; i < 80; ++i) source += "<p>stripe " + std::to_string(i) + "</p>";
  source +=
      "<a href=\"https://example.org/zebra\">web</a> <a href=\"doc/notes.pdf\">notes</a>"
      " <a href=\"entry://apple\">apple</a>\r\n</>\r\n";
  for (int i = 0; i < kPreviewWords; ++i)
    source += WordKey(i) + "\r\n`1`" + WordKey(i) + "`2`" + std::string(400, 'a' + i % 26) +
              "\r\n</>\r\n";
  if (!WriteAllText(dir.File("dict.txt"), source) ||
      !WriteAllText(dir.File("style.txt"), "1\r\n<b>\r\n</b>\r\n2\r\n<i>\r\n</i>\r\n"))
    return {};
  std::filesystem::create_directories(dir.File("res/img"));
  std::filesystem::create_directories(dir.File("res/snd"));
  QImage red(7, 5, QImage::Format_RGB32);
  red.fill(QColor(255, 0, 0));
  if (!red.save(QString::fromStdString(dir.File("res/img/red.png"))) ||
      !WriteAllText(dir.File("res/snd/apple.wav"), "RIFF"))
    return {};
  BuildRequest request;
  request.sourcePath = dir.File("dict.txt");
  request.targetPath = dir.File("dict.qlx");
  request.styleFile = dir.File("style.txt");
  request.dataDir = dir.File("res");
  request.sourceFormat = kFormatQuollaCompact;
  request.encodingItem = kEncodingUtf8;
  request.keyCaseSensitive = true;
  request.title = u"Fruit & more";
  request.description =
      u"A <b>test</b> dictionary\r\nsecond line, see <a href=\"entry://apricot\">apricot</a>";
  return BuildQuietly(request) ? request.targetPath : std::string();
}

}  // namespace qlx::test
