// The screen pictures in README.md are what the program shows.

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "e2e_fixture.h"

namespace vornake::e2e {
namespace {

// A file that cannot be opened yields an empty string; the callers notice it by the text they then
// fail to find.
std::string SourceFile(const std::string& name) {
  std::ifstream file(VORNAKE_SOURCE_DIR "/" + name);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

/// The rows of the text block that follows `<!-- screen: NAME -->` in the README.
std::vector<std::string> ReadmePicture(const std::string& name) {
  const std::string all = SourceFile("README.md");
  const size_t marker = all.find("<!-- screen: " + name + " -->");
  // An unknown name gives no rows, which ExpectScreenIs rejects.
  if (marker == std::string::npos) return {};
  const size_t start = all.find("```text\n", marker);
  const size_t end = all.find("\n```", start + 8);
  std::vector<std::string> rows;
  // The opening fence with its line end is 8 characters. For "```text\nAB\nCD\n```" at 0, end is
  // 13 and the 5 characters from 8 on give the rows AB and CD.
  std::istringstream block(all.substr(start + 8, end - start - 8));
  for (std::string row; std::getline(block, row);) rows.push_back(row);
  return rows;
}

TEST(Readme, SetUpNamesEveryPackageThatMakeRunAndMakeTestInstall) {
  const std::string readme = SourceFile("README.md");
  const size_t start = readme.find("## Set-up");
  ASSERT_NE(start, std::string::npos);
  // The section runs to the next second-level heading. Without one, the oversized count makes
  // substr stop at the end of the file.
  const std::string set_up = readme.substr(start, readme.find("\n## ", start + 1) - start);
  // The lists of scripts/deps.sh: `need=(...)` for every target, `test) need+=(...)`.
  const std::string deps = SourceFile("scripts/deps.sh");
  std::vector<std::string> packages;
  // The line break and indent in each pattern tie it to the start of a line in the script.
  for (const std::string list_start : {"\nneed=(", "\n  test) need+=("}) {
    const size_t at = deps.find(list_start);
    ASSERT_NE(at, std::string::npos) << list_start;
    std::istringstream list(deps.substr(
        at + list_start.size(), deps.find(')', at + list_start.size()) - at - list_start.size()));
    for (std::string name; list >> name;) packages.push_back(name);
  }
  // Guards against a list that was read short, since the loop at the end would pass on no names at
  // all.
  EXPECT_GE(packages.size(), 9u);
  // Named in a list: "a, b and c" (not "make" of "make run").
  const auto named = [&](const std::string& name) {
    // Every occurrence is tried, as a name may first appear in running text: "make run" fails the
    // test of what follows, a later "make," passes it.
    for (size_t at = set_up.find(name); at != std::string::npos; at = set_up.find(name, at + 1)) {
      if (at == 0) continue;
      const std::string_view before = std::string_view(set_up).substr(at - 1, 1);
      const std::string_view after = std::string_view(set_up).substr(at + name.size());
      if ((before == " " || before == "\n" || before == "(") &&
          (after.find_first_of(",;.)\n") == 0 || after.starts_with(" and") ||
           after.starts_with(" ("))) {
        return true;
      }
    }
    return false;
  };
  for (const std::string& name : packages) EXPECT_TRUE(named(name)) << name << " is not named";
}

class ReadmeTest : public E2eTest {
 protected:
  void ExpectScreenIs(const std::vector<std::string>& picture) {
    ASSERT_FALSE(picture.empty());
    ASSERT_LE(picture.size(), 25u);
    for (int row = 1; row <= 25; ++row) {
      // Rows below the picture are expected empty, so leftover text there fails too.
      ExpectRow(row, row <= static_cast<int>(picture.size()) ? picture[row - 1] : "");
    }
  }
};

TEST_F(ReadmeTest, TitleScreenPicture) {
  StartAtMenu();
  ExpectScreenIs(ReadmePicture("title"));
}

TEST_F(ReadmeTest, FinishedConversionPicture) {
  std::string bytes(1000, '\0');
  // As 7 is odd, each 256 consecutive bytes hold every value once: 3, 10, 17 and so on, with k =
  // 37 wrapping to 6. The picture in the README depends on exactly these bytes.
  for (size_t k = 0; k < bytes.size(); ++k) bytes[k] = static_cast<char>((k * 7 + 3) & 0xFF);
  session.WriteFile("PROG.COM", bytes);
  StartAtMenu();
  Type("2\rPROG.COM\r\r");
  // The comparison waits for this prompt, so that it does not meet a half-drawn screen.
  ASSERT_TRUE(WaitForText(24, 27, "PRESS ANY KEY TO CONTINUE..."));
  ExpectScreenIs(ReadmePicture("binary-to-hex"));
}

}  // namespace
}  // namespace vornake::e2e
