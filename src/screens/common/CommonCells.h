// The interface files of the placeholder rows that several lists show: "OperationProgressCell"
// (a spinner: the more-results row and the loading row of an empty list; reuse identifier
// "ProgressViewCellIdentifier"), "ActivityIndicatorCell" (a spinner while a first page loads)
// and "PushSearchButtonCell" (a hint to search VK). Each holds one cell, 320 points wide.
#pragma once

namespace CommonCells {

inline constexpr const char* kOperationProgressCell = "OperationProgressCell";
inline constexpr const char* kActivityIndicatorCell = "ActivityIndicatorCell";
inline constexpr const char* kPushSearchButtonCell = "PushSearchButtonCell";
inline constexpr const char* kProgressViewCellIdentifier = "ProgressViewCellIdentifier";
// The tag of the spinner in the two spinner cells.
inline constexpr long kSpinnerTag = 20;

}  // namespace CommonCells
