#ifndef VORN_LOG_LOG_H_
#define VORN_LOG_LOG_H_

#include <string>
#include <string_view>

// The daily log: one time-stamped line per call, appended to
// LOG/<program file name>.yyyy_mm_dd.log beside the executable. Every
// function is thread-safe and never throws.
namespace vorn {

void StartLogging();
void StopLogging();
void WriteLog(std::u16string_view text);
void WriteLog(std::string_view utf8_text);  // same, for UTF-8 text

}  // namespace vorn

#endif  // VORN_LOG_LOG_H_
