// Not part of any program: the Cp865Build tests run the compiler on this file
// to show that a message CP865 cannot hold stops the build, written as the
// programs write their messages. Without a macro it must compile; each
// KW_BAD_... macro picks a message that must not.
#include <string>

#include "common/cp865.h"

std::string FeeLine(const std::string& amount) {
#if defined(KW_BAD_CHARACTER)
  return kw::Cp865("■ The fee is ") + amount + kw::Cp865(" €");
#elif defined(KW_BAD_UTF8)
  return kw::Cp865("■ The fee is ") + amount + kw::Cp865(" \xE2\x82");  // cut short
#elif defined(KW_BAD_LENGTH)
  return kw::Cp865("■ The fee is ") + amount +
         kw::Cp865(  // 260 bytes
             "................................................................."
             "................................................................."
             "................................................................."
             ".................................................................");
#else
  return kw::Cp865("■ The fee is ") + amount + kw::Cp865(" kr, på Ærø");
#endif
}
