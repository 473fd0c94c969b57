/*
 * Collects styled words and pictures as elements, joins them into one string and lets QTextLayout
 * break it into lines. Elements must be added before the first render(): build_group() runs once,
 * and later layouts reuse its string, ranges and formats. The ranges tie character positions back
 * to elements, which is how formats, underlines, picture places and tap targets are found. A
 * change of width lays the block out again, and the layout in turn sets the item's height.
 */
#include "ExtTextField.h"

#include "platform/Fonts.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QPen>
#include <algorithm>

namespace kit {

namespace {
// A picture takes one zero-width character widened by letter spacing, so the
// line breaker reserves its width without drawing a glyph.
const QChar PICTURE_CHAR(0x200B);
} // namespace

// The height holds until the first layout, which replaces it with that of the text.
ExtTextField::ExtTextField(double width, double height, int max_char_count, QQuickItem* parent)
    : QQuickPaintedItem(parent), _max_char_count(max_char_count), _w(width) {
    setAntialiasing(true);
    setAcceptedMouseButtons(Qt::LeftButton);
    setSize(QSizeF(width, height));
}

ExtTextField::~ExtTextField() = default;

void ExtTextField::add_text(const QString& text, const QString& font_name, double size, QRgb colour,
                            TextTarget* target, bool bold) {
    QFont font(platform::Fonts::family(font_name));
    // Qt refuses a pixel size of 0 or less, so tiny sizes are raised to 1.
    font.setPixelSize(qMax(1, qRound(size)));
    font.setBold(bold);
    font.setItalic(false);
    font.setKerning(true);
    QTextCharFormat format;
    format.setFont(font, QTextCharFormat::FontPropertiesAll);
    format.setForeground(QColor::fromRgb(colour));
    const QStringList words = text.split(QLatin1Char(' '));
    for (const QString& word : words) {
        // The count is tested before a word is added, so the last word may end past the capacity.
        // With a capacity of 10, "hello" makes 6 and "big" makes 10, and a third word is dropped.
        if (_length >= _max_char_count)
            break;
        const QString shown = word.left(_max_char_count);
        _items.push_back(Element{shown + QLatin1Char(' '), format, target, nullptr, {}});
        _length += int(shown.size()) + 1;
    }
}

void ExtTextField::add_img(QQuickItem* object, double width, double height) {
    if (_length >= _max_char_count)
        return;
    QTextCharFormat format;
    format.setFontLetterSpacingType(QFont::AbsoluteSpacing);
    // The spacing added after the zero-width character is the picture's width, which moves the
    // following text clear of it.
    format.setFontLetterSpacing(width);
    _items.push_back(Element{QString(PICTURE_CHAR), format, nullptr, object, QSizeF(width, height)});
    // The field owns the picture as well as showing it, so that it goes with the field.
    if (object) {
        object->setParent(this);
        object->setParentItem(this);
    }
    _length += 1;
}

void ExtTextField::render() {
    if (!_grouped)
        build_group();
    lay_out();
}

// Ranges are laid end to end in ascending order, as the search in range_at() requires. "Hi all"
// gives the elements "Hi " and "all ", with start 0, length 3 and start 3, length 4.
void ExtTextField::build_group() {
    _grouped = true;
    _group_text.clear();
    _ranges.clear();
    _formats.clear();
    for (std::size_t i = 0; i < _items.size(); ++i) {
        const Element& e = _items[i];
        const int start = int(_group_text.size());
        _group_text += e.text;
        _ranges.push_back(Range{start, int(e.text.size()), i});
        _formats.append(QTextLayout::FormatRange{start, int(e.text.size()), e.format});
    }
}

void ExtTextField::lay_out() {
    // setSize() below calls geometryChange() at once; the flag keeps that from starting a second
    // layout inside this one.
    if (!_grouped || _laying_out)
        return;
    _laying_out = true;
    _block = std::make_unique<QTextLayout>(_group_text);
    if (!_items.empty())
        _block->setFont(_items.front().format.font());
    QTextOption option;
    // A word wider than the block breaks inside itself rather than overflow.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    _block->setTextOption(option);
    _block->setFormats(_formats);
    _block->setCacheEnabled(true);
    double total = 0;
    _block->beginLayout();
    for (;;) {
        QTextLine line = _block->createLine();
        if (!line.isValid())
            break;
        // A line has no height or ascent until its width is set, so this precedes the sums. The
        // minimum of 1 lets a block of zero width still be laid out.
        line.setLineWidth(qMax(1.0, _w));
        total += line.height() + LINE_GAP;
        // total is the baseline of the line. With height 20 and ascent 16, the first line has
        // total 27 and y 11, the second total 54 and y 38.
        line.setPosition(QPointF(0, total - line.ascent()));
    }
    _block->endLayout();

    _underlines.clear();
    for (const Range& r : _ranges) {
        const Element& e = _items[r.element];
        if (e.picture) {
            const QTextLine line = _block->lineForTextPosition(r.start);
            if (line.isValid()) {
                const double baseline = line.y() + line.ascent();
                // The picture stands on the baseline: with the baseline at 27 and a height of 16,
                // its top is at 11.
                e.picture->setPosition(QPointF(line.cursorToX(r.start), baseline - e.picture_size.height()));
                e.picture->setSize(e.picture_size);
            }
        }
        if (!e.target || !e.target->underline())
            continue;
        // The stroke spans the word, not the space after it; a word broken
        // over lines is underlined on each.
        const int end = r.start + qMax(0, r.length - 1);
        // A word with start 3 and length 9 has end 11; if its first line stops at 7, the strokes
        // run from 3 to 7 and from 7 to 11.
        for (int pos = r.start; pos < end;) {
            const QTextLine line = _block->lineForTextPosition(pos);
            if (!line.isValid())
                break;
            const int line_end = qMin(end, line.textStart() + line.textLength());
            const double y = line.y() + line.ascent() + UNDERLINE_DROP;
            _underlines.append(QLineF(line.cursorToX(pos), y, line.cursorToX(line_end), y));
            // Moves on by at least one character, so the loop ends even if a line yields no
            // progress.
            pos = qMax(line_end, pos + 1);
        }
    }
    setImplicitSize(_w, total + BOTTOM_GAP);
    setSize(QSizeF(_w, total + BOTTOM_GAP));
    _laying_out = false;
    update();
}

const ExtTextField::Range* ExtTextField::range_at(int position) const {
    if (_ranges.empty() || position < 0)
        return nullptr;
    // Finds the first range starting after the position; the one before it is the sole candidate.
    // With ranges 0 to 3 and 3 to 7, position 3 falls in the second and position 7 in none.
    auto it = std::upper_bound(_ranges.begin(), _ranges.end(), position,
                               [](int pos, const Range& r) { return pos < r.start; });
    if (it == _ranges.begin())
        return nullptr;
    --it;
    return position < it->start + it->length ? &*it : nullptr;
}

QTextCharFormat ExtTextField::format_at(int position) const {
    const Range* r = range_at(position);
    return r ? _items[r->element].format : QTextCharFormat();
}

TextTarget* ExtTextField::target_at(int position) const {
    const Range* r = range_at(position);
    return r ? _items[r->element].target.data() : nullptr;
}

TextTarget* ExtTextField::target_at(QPointF point) const {
    if (!_block)
        return nullptr;
    for (int i = 0; i < _block->lineCount(); ++i) {
        const QTextLine line = _block->lineAt(i);
        // Points in the gap between two lines match neither and end in null.
        if (point.y() < line.y() || point.y() >= line.y() + line.height())
            continue;
        const int pos = line.xToCursor(point.x(), QTextLine::CursorOnCharacter);
        if (pos < line.textStart() || pos >= line.textStart() + line.textLength())
            return nullptr;
        // Only over the glyph itself, not past the line's end.
        if (point.x() < line.cursorToX(pos) || point.x() > line.cursorToX(pos + 1))
            return nullptr;
        return target_at(pos);
    }
    return nullptr;
}

void ExtTextField::paint(QPainter* painter) {
    if (!_block)
        return;
    _block->draw(painter, QPointF(0, 0));
    if (_underlines.isEmpty())
        return;
    // One pen serves all strokes: white, with the line width of the first element's font, but at
    // least 1.
    const QFontMetricsF metrics(_items.empty() ? QFont() : _items.front().format.font());
    QPen pen{QColor(Qt::white)};
    pen.setWidthF(qMax(1.0, metrics.lineWidth()));
    painter->setPen(pen);
    painter->drawLines(_underlines);
}

void ExtTextField::geometryChange(const QRectF& new_geometry, const QRectF& old_geometry) {
    QQuickPaintedItem::geometryChange(new_geometry, old_geometry);
    // qFuzzyCompare is unreliable near zero, hence the 1 added to both sides. A change of height
    // alone needs no new layout.
    if (_laying_out || qFuzzyCompare(new_geometry.width() + 1, _w + 1))
        return;
    _w = new_geometry.width();
    lay_out();
}

void ExtTextField::mousePressEvent(QMouseEvent* event) {
    // A press off the targets is ignored, so it passes to the items beneath.
    _pressed = target_at(event->position());
    if (_pressed)
        event->accept();
    else
        event->ignore();
}

void ExtTextField::mouseReleaseEvent(QMouseEvent* event) {
    // The weak pointer reads null if the target was destroyed since the press. It is cleared
    // before the signal, so a slot finds no press pending.
    TextTarget* pressed = _pressed;
    _pressed = nullptr;
    event->accept();
    if (pressed && target_at(event->position()) == pressed)
        emit pressed->tapped();
}

// Another item took over the pointer, so the press must not end as a tap.
void ExtTextField::mouseUngrabEvent() {
    _pressed = nullptr;
}

} // namespace kit
