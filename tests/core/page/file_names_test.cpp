// The names downloads are saved under, on both shells: a page's suggestion made safe on every
// system, and the first name of a folder that no file takes yet.
#include "shell/core/page/file_names.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

struct NameCase {
  const char* name;
  std::string suggested;
  std::string expected;
};

void PrintTo(const NameCase& c, std::ostream* os) { *os << c.name; }

class CoreSafeFileName : public testing::TestWithParam<NameCase> {};

TEST_P(CoreSafeFileName, IsSafeEverywhere) {
  EXPECT_EQ(shell::core::safeFileName(GetParam().suggested), GetParam().expected)
      << "suggested: " << GetParam().suggested;
}

std::string repeated(const char* character, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += character;
  return out;
}

// 长 is three bytes: 65 of them and ".pdf" fill 199 of the 200 bytes a name may take.
const std::string kLong = repeated("长", 300) + ".pdf";
const std::string kLongCut = repeated("长", 65) + ".pdf";

INSTANTIATE_TEST_SUITE_P(
    Table, CoreSafeFileName,
    testing::Values(
        NameCase{"plain", "report.pdf", "report.pdf"},
        NameCase{"chinese", "报告 2024.pdf", "报告 2024.pdf"},
        NameCase{"parent_folders", "../../etc/passwd", "passwd"},
        NameCase{"windows_folders", "..\\..\\Windows\\win.ini", "win.ini"},
        NameCase{"drive", "C:\\evil\\x.exe", "x.exe"},
        NameCase{"trailing_slash", "folder/", "folder"},
        NameCase{"forbidden_characters", "a:b*c?d\"e<f>g|h.txt", "a_b_c_d_e_f_g_h.txt"},
        NameCase{"control_characters", "tab\there\n\x7f.txt", "tab_here__.txt"},
        NameCase{"con", "CON", "_CON"}, NameCase{"nul_with_extension", "nul.txt", "_nul.txt"},
        NameCase{"com1_double_extension", "com1.tar.gz", "_com1.tar.gz"},
        NameCase{"lpt9", "LPT9", "_LPT9"}, NameCase{"aux_space", "aux .txt", "_aux .txt"},
        NameCase{"com10_is_free", "COM10.txt", "COM10.txt"},
        // Superscript one, two and three are ports to Windows as well.
        NameCase{"com_superscript_one", "COM\xc2\xb9", "_COM\xc2\xb9"},
        NameCase{"com_superscript_two_extension", "com\xc2\xb2.txt", "_com\xc2\xb2.txt"},
        NameCase{"lpt_superscript_three", "LPT\xc2\xb3.log", "_LPT\xc2\xb3.log"},
        NameCase{"lpt_superscript_two", "Lpt\xc2\xb2", "_Lpt\xc2\xb2"},
        // Other superscripts, and a superscript after a digit, name no device.
        NameCase{"com_superscript_four_is_free", "COM\xe2\x81\xb4.txt", "COM\xe2\x81\xb4.txt"},
        NameCase{"com1_superscript_is_free", "COM1\xc2\xb9", "COM1\xc2\xb9"},
        // Bidirectional controls go: a right-to-left override would show this program as
        // "reportexe.pdf".
        NameCase{"right_to_left_override", "report\u202efdp.exe", "reportfdp.exe"},
        NameCase{"every_bidi_control",
                 "a\u202ab\u202bc\u202cd\u202de\u2066f\u2067g\u2068h\u2069i\u200ej\u200fk.txt",
                 "abcdefghijk.txt"},
        // Their neighbours stay: a zero-width joiner (U+200D), Arabic letters.
        NameCase{"joiner_and_arabic", "\u200d\u062a\u0642\u0631\u064a\u0631.pdf",
                 "\u200d\u062a\u0642\u0631\u064a\u0631.pdf"},
        // Dropped before the rest of the rule: what they hid is seen by it.
        NameCase{"override_before_a_device", "\u202eNUL.txt", "_NUL.txt"},
        NameCase{"override_alone", "\u202e", "download"},
        NameCase{"override_hiding_a_dot", ".\u202ebashrc", "bashrc"},
        NameCase{"trailing_dots_spaces", "trailing. . .", "trailing"},
        NameCase{"trailing_spaces", "name.txt  ", "name.txt"},
        // Unicode's spaces are trimmed as ASCII's are.
        NameCase{"ideographic_space", "\xe3\x80\x80名单.xlsx\xe3\x80\x80", "名单.xlsx"},
        NameCase{"hidden", ".bashrc", "bashrc"}, NameCase{"empty", "", "download"},
        NameCase{"dots", "...", "download"}, NameCase{"dot_dot", "..", "download"},
        NameCase{"slash", "/", "download"}, NameCase{"space", " ", "download"},
        NameCase{"long", kLong, kLongCut},
        // A long extension is not kept: the name is cut at the byte limit, never inside a
        // character.
        NameCase{"long_extension", "a." + repeated("长", 100), "a." + repeated("长", 66)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CoreFileNames, ShortenedKeepsWholeCharacters) {
  // Four-byte characters: 10 bytes hold two of them, never a part of a third.
  EXPECT_EQ(shell::core::shortenedFileName(repeated("😀", 5), 10), repeated("😀", 2));
  EXPECT_EQ(shell::core::shortenedFileName("short.txt", 9), "short.txt");
  EXPECT_EQ(shell::core::shortenedFileName("abcdef.txt", 8), "abcd.txt");
}

TEST(CoreFileNames, NumberedTakesTheFirstFreeName) {
  struct Case {
    const char* name;
    std::set<std::string> taken;
    const char* expected;
  } cases[] = {
      {"report.pdf", {}, "report.pdf"},
      {"report.pdf", {"report.pdf"}, "report (1).pdf"},
      {"report.pdf", {"report.pdf", "report (1).pdf", "report (2).pdf"}, "report (3).pdf"},
      {"report.pdf", {"report.pdf", "report (2).pdf"}, "report (1).pdf"},
      {"archive.tar.gz", {"archive.tar.gz"}, "archive.tar (1).gz"},
      {"README", {"README"}, "README (1)"},
      {".profile", {".profile"}, ".profile (1)"},
      {"报告.docx", {"报告.docx"}, "报告 (1).docx"},
  };
  for (const auto& c : cases) {
    const std::string got = shell::core::numberedFileName(
        c.name, [&](const std::string& candidate) { return !c.taken.contains(candidate); });
    EXPECT_EQ(got, c.expected) << c.name;
  }
}

}  // namespace
