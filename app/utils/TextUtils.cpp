/*
 * Lets Qt's rich text parser do the conversion, on a bounded prefix.
 */
#include "TextUtils.h"

#include <QTextDocumentFragment>

namespace app {

QString TextUtils::convert_to_special_chars(const QString& text) {
    return QTextDocumentFragment::fromHtml(text.left(MAX_INPUT_CHARS)).toPlainText();
}

} // namespace app
