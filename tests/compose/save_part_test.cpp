// Saving one MIME part of an article: the decoded content under the part's own name, made safe,
// in the save directory.
#include <sys/stat.h>

#include "compose/save_fixture.h"
#include "reading/mimepart.h"

namespace {

TEST(SaveSafePartName, StaysInItsDirectory) {
  static const struct {
    const char* name;
    const char* safe;
  } cases[] = {
      {"report.pdf", "report.pdf"},
      {"../../etc/passwd", "passwd"},
      {"C:\\Users\\x\\photo.jpg", "photo.jpg"},
      {"/abs/path/", "part-3"},
      {".bashrc", "bashrc"},
      {"...", "part-3"},
      {"..", "part-3"},
      {" . hidden ", "hidden"},
      {"a\nb\x1b[31m\x7f.txt", "a_b_[31m_.txt"},
      {"", "part-3"},
      {"K\xC3\xB6ln.txt", "K\xC3\xB6ln.txt"},
  };
  for (const auto& c : cases) EXPECT_EQ(saveSafePartName(c.name, "3"), c.safe) << c.name;
  // Long names are cut, never inside a UTF-8 character.
  std::string cut = saveSafePartName(std::string(199, 'x') + "\xC3\xA4" + "tail", "1");
  EXPECT_EQ(cut, std::string(199, 'x'));
}

// An article with a text part and two attachments, one named to leave the directory.
const Lines MIME_ARTICLE = {
    "From: Alice <alice@zaf.test>",
    "Newsgroups: comp.lang.misc",
    "Subject: files",
    "MIME-Version: 1.0",
    "Content-Type: multipart/mixed; boundary=\"sep\"",
    "",
    "--sep",
    "Content-Type: text/plain",
    "",
    "Two files.",
    "--sep",
    "Content-Type: application/octet-stream; name=\"../../outside.bin\"",
    "Content-Transfer-Encoding: base64",
    "",
    "AAECA/8=",
    "--sep",
    "Content-Type: text/x-notes",
    "Content-Disposition: attachment; filename=\".notes\"",
    "Content-Transfer-Encoding: quoted-printable",
    "",
    "caf=C3=A9",
    "--sep--",
};

class SavePartTest : public SaveTest {};

TEST_F(SavePartTest, DecodedContentUnderItsSafeName) {
  serve({{1, MIME_ARTICLE}, {2, ARTICLE_2}});
  std::vector<MimePartInfo> parts;
  ASSERT_TRUE(saveArticleParts(group, 1, &parts));
  ASSERT_EQ(parts.size(), 2u);
  EXPECT_EQ(parts[0].number, "2");
  EXPECT_EQ(parts[0].name, "../../outside.bin");
  EXPECT_EQ(parts[0].size, 5);
  EXPECT_EQ(parts[1].number, "3");

  std::string path;
  ASSERT_EQ(saveArticlePart(group, 1, "2", &path), 1);
  EXPECT_EQ(path, news + "/outside.bin");
  EXPECT_EQ(testReadFile(path), std::string("\x00\x01\x02\x03\xff", 5));
  EXPECT_FALSE(testFileExists(home + "/outside.bin"));
  EXPECT_FALSE(testFileExists(dir.path + "/../outside.bin"));
  // Saved again: a new file, the first one kept.
  ASSERT_EQ(saveArticlePart(group, 1, "2", &path), 1);
  EXPECT_EQ(path, news + "/outside-1.bin");
  ASSERT_EQ(saveArticlePart(group, 1, "3", &path), 1);
  EXPECT_EQ(path, news + "/notes");
  EXPECT_EQ(testReadFile(path), "caf\xC3\xA9");
  // A link planted under the name is not followed.
  ASSERT_EQ(symlink((home + "/target").c_str(), (news + "/outside-2.bin").c_str()), 0);
  ASSERT_EQ(saveArticlePart(group, 1, "2", &path), 1);
  EXPECT_EQ(path, news + "/outside-3.bin");
  EXPECT_FALSE(testFileExists(home + "/target"));
  // The article saved as a whole is still the article as received.
  EXPECT_EQ(saveArticle("whole", group, 1, false), 1);
  EXPECT_EQ(testReadFile(news + "/whole"), "Article: 1 of comp.lang.misc\n" + joined(MIME_ARTICLE) + "\n\n");

  // An article without such parts, and a part it does not have.
  ASSERT_TRUE(saveArticleParts(group, 2, &parts));
  EXPECT_TRUE(parts.empty());
  FakeInfoWindow.clear();
  EXPECT_EQ(saveArticlePart(group, 1, "9", &path), 0);
  EXPECT_EQ(messages(), Lines{"Article 1 has no part 9."});
}

}  // namespace
