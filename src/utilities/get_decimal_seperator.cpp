#include "src/utilities/get_decimal_seperator.h"

namespace sylvara {

std::pair<std::string, std::string> get_decimal_separators(const QLocale& user_locale) {
    // Numbers are formatted by platform/text, always in the C form.
    const QString current = QLocale::c().decimalPoint();
    const QString user = user_locale.decimalPoint();
    return {current.toStdString(), user.toStdString()};
}

std::pair<std::string, std::string> get_decimal_separators() { return get_decimal_separators(QLocale::system()); }

}  // namespace sylvara
