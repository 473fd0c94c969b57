#pragma once

#include <QString>

namespace app {

// Text helpers shared by the chat's model and screen.
class TextUtils {
public:
    // Longer input is cut first: a peer's text must not make the HTML reader
    // chew megabytes on the event thread.
    static constexpr qsizetype MAX_INPUT_CHARS = 16 * 1024;

    // The plain text of the text read as HTML: tags dropped, character
    // references replaced, white space as a rich text field shows it.
    static QString convert_to_special_chars(const QString& text);
};

} // namespace app
