#pragma once

#include <QList>
#include <QPointer>
#include <QQuickPaintedItem>
#include <QRgb>
#include <QString>
#include <QTextCharFormat>
#include <QTextLayout>
#include <memory>
#include <vector>

namespace kit {

// What a stretch of text answers to. A tap on its glyphs emits tapped(); a
// target made with underline has its stretches underlined.
class TextTarget : public QObject {
    Q_OBJECT
public:
    explicit TextTarget(bool underline = false, QObject* parent = nullptr)
        : QObject(parent), _underline(underline) {}
    bool underline() const { return _underline; }

signals:
    void tapped();

private:
    bool _underline = false;
};

// A small rich-text block: styled words and pictures in the order added,
// broken into lines of the block's width. It takes at most max_char_count
// characters, cutting only between words; its height follows from the
// layout. Taps reach the target of the stretch under the pointer.
class ExtTextField : public QQuickPaintedItem {
    Q_OBJECT
public:
    static constexpr int DEF_MAX_CHAR_COUNT = 200;
    static constexpr double LINE_GAP = 7;       // added below each line
    static constexpr double BOTTOM_GAP = 5;     // below the last line
    static constexpr double UNDERLINE_DROP = 2; // below the baseline

    ExtTextField(double width, double height, int max_char_count = DEF_MAX_CHAR_COUNT,
                 QQuickItem* parent = nullptr);
    ~ExtTextField() override;

    // Appends the words of the text (split at every single space), each
    // followed by a space, while the count stays below the capacity. A word
    // longer than the capacity is cut to it, so that one word cannot grow a
    // block without bound.
    void add_text(const QString& text, const QString& font_name, double size, QRgb colour,
                  TextTarget* target = nullptr, bool bold = false);
    // Appends a picture of the given size as one element (one character); the
    // field takes the picture as its child. A full field leaves it to the caller.
    void add_img(QQuickItem* object, double width, double height);
    // Builds the block on the first call, then lays it out.
    void render();

    int length() const { return _length; }
    int max_char_count() const { return _max_char_count; }
    // The text as laid out, pictures as U+FFFC.
    QString text() const { return _group_text; }
    int line_count() const { return _block ? _block->lineCount() : 0; }
    const QTextLayout* block() const { return _block.get(); }
    // The format and the target of the character at a position of text().
    QTextCharFormat format_at(int position) const;
    TextTarget* target_at(int position) const;
    // The target under a point in the block's units, none over no glyph.
    TextTarget* target_at(QPointF point) const;
    // The strokes under the stretches whose target asks for it.
    QList<QLineF> underlines() const { return _underlines; }

    void paint(QPainter* painter) override;

protected:
    void geometryChange(const QRectF& new_geometry, const QRectF& old_geometry) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseUngrabEvent() override;

private:
    struct Element {
        QString text; // a word and its space, or U+FFFC for a picture
        QTextCharFormat format;
        QPointer<TextTarget> target;
        QPointer<QQuickItem> picture;
        QSizeF picture_size;
    };
    struct Range {
        int start = 0;
        int length = 0;
        std::size_t element = 0;
    };

    void build_group();
    void lay_out();
    const Range* range_at(int position) const;

    int _max_char_count = DEF_MAX_CHAR_COUNT;
    double _w = 0;
    std::vector<Element> _items;
    bool _grouped = false;
    QString _group_text;
    std::vector<Range> _ranges;
    QList<QTextLayout::FormatRange> _formats;
    std::unique_ptr<QTextLayout> _block;
    QList<QLineF> _underlines;
    int _length = 0;
    QPointer<TextTarget> _pressed;
    bool _laying_out = false;
};

} // namespace kit
