#ifndef VORN_FIGURES_BUILD_H_
#define VORN_FIGURES_BUILD_H_

namespace vorn::figures {

// False in the build that measures what counting costs (CMake option
// VORN_FIGURES=OFF): every update compiles to nothing and the views show
// zeros. The one place that looks at the switch.
#if defined(VORN_FIGURES_NOOP)
inline constexpr bool kEnabled = false;
#else
inline constexpr bool kEnabled = true;
#endif

}  // namespace vorn::figures

#endif  // VORN_FIGURES_BUILD_H_
