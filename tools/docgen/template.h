// Filling a template: every placeholder "@NAME@" (capital letters, digits
// and underscores between two at-signs) is replaced by its value.
#pragma once

#include <expected>
#include <map>
#include <string>
#include <string_view>

namespace docgen {

using Values = std::map<std::string, std::string, std::less<>>;

// The filled text. Fails, naming it, on a placeholder without a value and on
// a value whose placeholder never occurs, so that template and generator
// cannot drift apart unnoticed.
std::expected<std::string, std::string> FillTemplate(std::string_view templ, const Values& values);

}  // namespace docgen
