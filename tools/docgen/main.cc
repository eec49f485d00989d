// arbo-docgen: writes the man page or a shell completion script, filling a
// template with what arbo's command table says.
//
//   arbo-docgen man|bash|zsh|fish TEMPLATE OUTPUT
//
// Runs at build time; exits 1 with a message on standard error when the
// template cannot be read or filled or the output cannot be written.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "completion.h"
#include "manpage.h"
#include "table.h"
#include "template.h"

namespace {

int fail(const std::string& message) {
  std::fprintf(stderr, "arbo-docgen: %s\n", message.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) return fail("usage: arbo-docgen man|bash|zsh|fish TEMPLATE OUTPUT");
  const std::string_view kind = argv[1];
  const docgen::ProgramDoc program = docgen::DescribeProgram();
  docgen::Values values;
  if (kind == "man") {
    values = docgen::ManPageValues(program);
  } else if (kind == "bash") {
    values = docgen::BashValues(program);
  } else if (kind == "zsh") {
    values = docgen::ZshValues(program);
  } else if (kind == "fish") {
    values = docgen::FishValues(program);
  } else {
    return fail("unknown kind " + std::string(kind));
  }

  std::ifstream in(argv[2], std::ios::binary);
  if (!in) return fail(std::string("cannot read ") + argv[2]);
  const std::string templ((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto filled = docgen::FillTemplate(templ, values);
  if (!filled) return fail(std::string(argv[2]) + ": " + filled.error());

  std::ofstream out(argv[3], std::ios::binary | std::ios::trunc);
  out << *filled;
  out.close();
  if (!out) return fail(std::string("cannot write ") + argv[3]);
  return 0;
}
