// The second JSON library's scanning vocabulary on the platform's text scanner: single
// characters, backtracking and comments, read at the scanner's location as it stands (the
// scanner's skipped characters are not passed over). One thread uses a scanner at a time.
#pragma once

#include "platform/foundation/NSScanner.h"

namespace NSScanner_JSONLite {

// The text from the scan location on.
rt::Ref<NSString> remainingString(const NSScanner* scanner);
// The unit at the scan location (0 at the end).
unichar currentCharacter(const NSScanner* scanner);
// That unit, moving past it.
unichar scanCharacter(NSScanner* scanner);
// Moves past the unit only when it is the given one.
bool scanCharacter(NSScanner* scanner, unichar character);
// Moves the location back by `count`; NSGenericException "Backtracked too far." before the start.
void backtrack(NSScanner* scanner, NSUInteger count);
// "/* ... */" (NSGenericException when unterminated or nested) and "// ..." up to the line break,
// skipping the line breaks after it; the comment's text goes to `into`.
bool scanCStyleComment(NSScanner* scanner, rt::Ref<NSString>* into);
bool scanCPlusPlusStyleComment(NSScanner* scanner, rt::Ref<NSString>* into);

}  // namespace NSScanner_JSONLite
