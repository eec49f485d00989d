/*
 * Takes an error's text from whichever layer's record it holds.
 */
#include "app/errors.h"

namespace app {

std::string Error::Message() const {
  if (const AppError* e = AsAppError()) return e->Error();
  return std::get<db::Error>(v_).Message();
}

}  // namespace app
