#ifndef VORN_FIGURES_NUMBER_TEXT_H_
#define VORN_FIGURES_NUMBER_TEXT_H_

#include <string>

namespace vorn::figures {

// Shortest text that reads back as `value`, with a "." whatever the locale
// (the window's toolkit sets the user's); "+Inf", "-Inf" and "NaN" as the
// metrics text format writes them.
[[nodiscard]] std::string NumberText(double value);

}  // namespace vorn::figures

#endif  // VORN_FIGURES_NUMBER_TEXT_H_
