#pragma once
// The decimal separator the program writes its numbers with, and the one of
// the user's regional settings, for copying numbers out in the user's form.
//
// Both come from QLocale, never from the C library's process-wide locale:
// switching that (setlocale) while a run on a worker thread writes numbers
// would change what the run writes.

#include <QLocale>
#include <string>
#include <utility>

namespace sylvara {

// (current_separator, locale_separator): the program's numbers are written
// in the C locale's form; the user's come from QLocale::system().
std::pair<std::string, std::string> get_decimal_separators();
// The same against a given user locale.
std::pair<std::string, std::string> get_decimal_separators(const QLocale& user_locale);

}  // namespace sylvara
