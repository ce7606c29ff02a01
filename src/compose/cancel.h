#pragma once

// Cancelling an article the user posted: the ownership check and the cancel control message,
// posted to the article's groups.

#include <string>
#include <string_view>

struct Header;

// The record of the article being cancelled; filled and emptied by cancelArticle.
extern struct Header CancelHeader;

// True when one address of `value` (a From or Sender value) is the real user's or root's on the
// real host: the local part is exactly `realUser` or "root", and the host part is exactly
// `realHost` or `realHost` followed by a dot and a domain (letter case aside).
bool cancelAddressOwned(std::string_view value, std::string_view realUser,
                        std::string_view realHost);

// True when the article of `header` (its From, then its Sender) is the user's own.
bool cancelEntitled(const struct Header& header);

// The cancel control message for the article of `header`.
std::string cancelMessage(const struct Header& header);

// The question asked before a cancel, naming the article by its subject (as shown: encoded
// words decoded, cut to 60 columns with "..." after the cut).
std::string cancelQuestion(std::string_view subject);

// The checks before the question: the current article of CurrentGroup exists and is the user's
// own.  True with its number and subject; false when there is none or it is another's (then
// reported: "Not entitled to cancel the article").
bool cancelPrepare(long* article, std::string* subject);

// Cancels the article `article` of CurrentGroup: refuses one that is not the user's own ("Not
// entitled to cancel the article"), else posts the cancel message and reports the outcome.
// 1 when the cancel was posted, 0 otherwise.
int cancelArticleNumber(long article);

// cancelArticleNumber of the current article of CurrentGroup.
int cancelArticle();
