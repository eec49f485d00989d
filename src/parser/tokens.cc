/*
 * Splits a command line into ArgTokens, resolving option names against those cmd declares.
 * Tokenize sorts each argument by its leading dashes and hands the option-like ones to longToken
 * or shortTokens, which look the name up and split off a value. An option that cannot be resolved
 * becomes an Unknown token, while a bad truth value ends the whole call with an error.
 */
#include "parser/tokens.h"

#include <array>
#include <string_view>

#include "base/try.h"

namespace parser {

namespace {

std::optional<bool> parseTruth(std::string_view v) {
  static constexpr std::array<std::string_view, 6> kTrue{"1", "t", "T", "TRUE", "true", "True"};
  static constexpr std::array<std::string_view, 6> kFalse{"0", "f", "F", "FALSE", "false", "False"};
  for (auto t : kTrue) {
    if (v == t) return true;
  }
  for (auto f : kFalse) {
    if (v == f) return false;
  }
  return std::nullopt;
}

// A zero shortName means the option has none, so a zero byte in an argument must not match it.
Option* findShort(const Command& cmd, char c) {
  for (const auto& o : cmd.options()) {
    if (o->names.shortName != 0 && o->names.shortName == c) return o.get();
  }
  return nullptr;
}

// The empty check matters for "--=x", whose name part is empty and would otherwise match an option
// without a long name.
Option* findLong(const Command& cmd, std::string_view name) {
  for (const auto& o : cmd.options()) {
    if (!o->names.longName.empty() && o->names.longName == name) return o.get();
  }
  return nullptr;
}

ArgToken unknown(const std::string& a) { return ArgToken(ArgToken::Kind::Unknown, a); }

// Fills a boolean token from an explicit "=value", or fails naming the value.
Status setTruth(ArgToken& tok, std::string_view value, std::string_view typedName) {
  auto truth = parseTruth(value);
  if (!truth) {
    return Fail("invalid boolean value \"" + std::string(value) + "\" for " +
                std::string(typedName));
  }
  tok.flag = *truth;
  return {};
}

// --name, --name=value.
Result<ArgToken> longToken(const Command& cmd, const std::string& a) {
  std::string_view body = std::string_view(a).substr(2);
  // The first '=' splits, so "--name=a=b" has the value a=b. Without one, eq is npos and substr
  // takes the whole body as the name.
  size_t eq = body.find('=');
  Option* opt = findLong(cmd, body.substr(0, eq));
  if (opt == nullptr) return unknown(a);
  ArgToken tok(ArgToken::Kind::Option, a, opt);
  if (eq == std::string_view::npos) return tok;
  std::string_view value = body.substr(eq + 1);
  if (opt->isBool) {
    ARBO_TRY(setTruth(tok, value, "--" + opt->names.longName));
  } else {
    // An empty value makes a text option Unknown; for a boolean it reaches parseTruth and fails.
    if (value.empty()) return unknown(a);
    tok.joined = std::string(value);
  }
  return tok;
}

// -r, -r=value, -rv (booleans sharing one argument), -p v, -p=v, -pv.
Result<std::vector<ArgToken>> shortTokens(const Command& cmd, const std::string& a) {
  std::vector<ArgToken> out;
  for (size_t i = 1; i < a.size(); ++i) {
    Option* opt = findShort(cmd, a[i]);
    // One undeclared letter discards the tokens gathered so far: the argument as a whole becomes a
    // single Unknown.
    if (opt == nullptr) return std::vector<ArgToken>{unknown(a)};
    ArgToken tok(ArgToken::Kind::Option, a, opt);
    std::string_view rest = std::string_view(a).substr(i + 1);
    if (opt->isBool) {
      // The value belongs to the last letter alone: "-rv=false" gives r true and v false.
      if (rest.starts_with('=')) {
        ARBO_TRY(setTruth(tok, rest.substr(1), std::string{'-', a[i]}));
        out.push_back(std::move(tok));
        break;
      }
      out.push_back(std::move(tok));
      continue;
    }
    // Drops a single '=', so "-p==v" has the value =v.
    if (rest.starts_with('=')) rest.remove_prefix(1);
    // A plain "-p" has nothing after the letter, passes this check and leaves joined unset.
    if (rest.empty() && a.size() > i + 1) return std::vector<ArgToken>{unknown(a)};  // "-p="
    if (!rest.empty()) tok.joined = std::string(rest);
    out.push_back(std::move(tok));
    break;
  }
  return out;
}

}  // namespace

Result<std::vector<ArgToken>> Tokenize(const Command& cmd, const std::vector<std::string>& args) {
  std::vector<ArgToken> out;
  bool afterDoubleDash = false;
  for (const auto& a : args) {
    if (afterDoubleDash || a.empty() || a[0] != '-' || a == "-") {
      out.emplace_back(ArgToken::Kind::Positional, a);
    } else if (a == "--") {
      out.emplace_back(ArgToken::Kind::DoubleDash, a);
      afterDoubleDash = true;
    } else if (a.starts_with("--")) {
      ARBO_TRY_ASSIGN(ArgToken tok, longToken(cmd, a));
      out.push_back(std::move(tok));
    } else {
      ARBO_TRY_ASSIGN(std::vector<ArgToken> toks, shortTokens(cmd, a));
      for (auto& t : toks) out.push_back(std::move(t));
    }
  }
  return out;
}

}  // namespace parser
