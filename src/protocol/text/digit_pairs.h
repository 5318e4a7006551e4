#ifndef VORN_PROTOCOL_TEXT_DIGIT_PAIRS_H_
#define VORN_PROTOCOL_TEXT_DIGIT_PAIRS_H_

// The number and date-time writers' table: the two digits of 0 to 99, so
// that numbers are written two digits at a time. Internal to this folder.
namespace vorn::text_internal {

inline constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

}  // namespace vorn::text_internal

#endif  // VORN_PROTOCOL_TEXT_DIGIT_PAIRS_H_
