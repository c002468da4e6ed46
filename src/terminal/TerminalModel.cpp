#include "terminal/TerminalModel.h"

#include <vterm.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "terminal/Utf8.h"

namespace {

// libvterm marks the right half of a wide character with this.
constexpr uint32_t kWideRightHalf = static_cast<uint32_t>(-1);

constexpr std::string_view kPasteEnd = "\x1b[201~";

bool IsBlank(const TerminalCell& cell) {
    return (cell.ch == 0 || cell.ch == ' ') && cell.attr.background == TextAttr::Default &&
           !cell.attr.reverse && !cell.underline;
}

void TrimBlanks(std::string& text) {
    while (!text.empty() && text.back() == ' ') {
        text.pop_back();
    }
}

}  // namespace

struct TerminalModel::Glue {
    static TerminalModel& Of(void* user) { return *static_cast<TerminalModel*>(user); }

    static uint32_t Colour(const VTermColor& colour) {
        if (VTERM_COLOR_IS_DEFAULT_FG(&colour) || VTERM_COLOR_IS_DEFAULT_BG(&colour)) {
            return TextAttr::Default;
        }
        if (VTERM_COLOR_IS_INDEXED(&colour)) {
            return TextAttr::Indexed(colour.indexed.idx);
        }
        return TextAttr::Rgb(colour.rgb.red, colour.rgb.green, colour.rgb.blue);
    }

    static TerminalCell Convert(const VTermScreenCell& from) {
        TerminalCell cell;
        if (from.chars[0] == kWideRightHalf) {
            cell.width = 0;
        } else {
            cell.ch = from.chars[0];
            cell.width = std::max<int>(1, from.width);
        }
        cell.attr.foreground = Colour(from.fg);
        cell.attr.background = Colour(from.bg);
        cell.attr.bold = from.attrs.bold;
        cell.attr.reverse = from.attrs.reverse;
        cell.underline = from.attrs.underline != VTERM_UNDERLINE_OFF;
        return cell;
    }

    static int Damage(VTermRect rect, void* user) {
        Of(user).Dirty(rect.start_row, rect.end_row);
        return 1;
    }

    static int MoveCursor(VTermPos pos, VTermPos old, int visible, void* user) {
        TerminalModel& model = Of(user);
        model.cursor_.row = pos.row;
        model.cursor_.column = pos.col;
        model.cursor_.visible = visible != 0;
        model.Dirty(old.row, old.row + 1);
        model.Dirty(pos.row, pos.row + 1);
        return 1;
    }

    static int TermProp(VTermProp prop, VTermValue* value, void* user) {
        TerminalModel& model = Of(user);
        switch (prop) {
            case VTERM_PROP_CURSORVISIBLE:
                model.cursor_.visible = value->boolean != 0;
                model.Dirty(model.cursor_.row, model.cursor_.row + 1);
                break;
            case VTERM_PROP_CURSORSHAPE:
                model.cursor_.shape =
                    value->number == VTERM_PROP_CURSORSHAPE_UNDERLINE  ? CursorShape::Underline
                    : value->number == VTERM_PROP_CURSORSHAPE_BAR_LEFT ? CursorShape::Bar
                                                                       : CursorShape::Block;
                model.Dirty(model.cursor_.row, model.cursor_.row + 1);
                break;
            case VTERM_PROP_ALTSCREEN:
                model.altScreen_ = value->boolean != 0;
                model.Dirty(0, model.rows_);
                break;
            case VTERM_PROP_TITLE:
                model.title_ = value->string != nullptr ? value->string : "";
                if (model.onTitle) {
                    model.onTitle(model.title_);
                }
                break;
            case VTERM_PROP_MOUSE:
                model.mouse_ = value->number == VTERM_PROP_MOUSE_CLICK  ? MouseReport::Click
                               : value->number == VTERM_PROP_MOUSE_DRAG ? MouseReport::Drag
                               : value->number == VTERM_PROP_MOUSE_MOVE ? MouseReport::Move
                                                                        : MouseReport::None;
                break;
            default:
                break;
        }
        return 1;
    }

    static int Bell(void* user) {
        TerminalModel& model = Of(user);
        if (model.onBell) {
            model.onBell();
        }
        return 1;
    }

    static int Resize(int rows, int columns, void* user) {
        TerminalModel& model = Of(user);
        model.rows_ = rows;
        model.columns_ = columns;
        model.Dirty(0, rows);
        return 1;
    }

    static bool SamePen(const VTermScreenCell& a, const VTermScreenCell& b) {
        return std::memcmp(&a.fg, &b.fg, sizeof a.fg) == 0 &&
               std::memcmp(&a.bg, &b.bg, sizeof a.bg) == 0 && a.attrs.bold == b.attrs.bold &&
               a.attrs.reverse == b.attrs.reverse;
    }

    // A line scrolled off the top of the main screen: into the store, as
    // runs of one attribute each, without its trailing blanks. Each new
    // line costs no allocation: the run is reused, and a cell's attributes
    // are worked out only where the pen changes.
    static int PushLine(int columns, const VTermScreenCell* cells, void* user) {
        TerminalModel& model = Of(user);
        TextBuffer& store = model.scrollback_;
        int used = columns;
        while (used > 0 && IsBlank(Convert(cells[used - 1]))) {
            --used;
        }
        std::string& run = model.run_;
        run.clear();
        TextAttr runAttr;
        const VTermScreenCell* pen = nullptr;  // a cell drawn with runAttr
        for (int c = 0; c < used; ++c) {
            const VTermScreenCell& cell = cells[c];
            const uint32_t ch = cell.chars[0];
            if (ch == kWideRightHalf) {
                continue;
            }
            if (pen == nullptr || !SamePen(*pen, cell)) {
                const TextAttr attr = Convert(cell).attr;
                if (attr != runAttr && !run.empty()) {
                    store.SetPen(runAttr);
                    store.TypeRun(run);
                    run.clear();
                }
                runAttr = attr;
                pen = &cell;
            }
            if (ch >= ' ' && ch < 0x7F) {
                run += static_cast<char>(ch);
            } else {
                AppendUtf8(run, ch == 0 ? U' ' : ch);
            }
        }
        if (!run.empty()) {
            store.SetPen(runAttr);
            store.TypeRun(run);
        }
        store.SetPen({});
        store.Type('\r');
        ++model.damage_.pushed;
        return 1;
    }

    static void Output(const char* bytes, size_t length, void* user) {
        TerminalModel& model = Of(user);
        if (model.probe_ != nullptr) {
            model.probe_->append(bytes, length);
        } else if (model.onOutput) {
            model.onOutput(std::string_view(bytes, length));
        }
    }
};

TerminalModel::TerminalModel(int rows, int columns)
    : rows_(std::max(1, rows)), columns_(std::max(kLeastColumns, columns)) {
    vterm_ = vterm_new(rows_, columns_);
    if (vterm_ == nullptr) {
        throw std::bad_alloc();
    }
    vterm_set_utf8(vterm_, 1);
    vterm_output_set_callback(vterm_, &Glue::Output, this);
    screen_ = vterm_obtain_screen(vterm_);
    static const VTermScreenCallbacks kCallbacks = {
        &Glue::Damage, nullptr,       &Glue::MoveCursor, &Glue::TermProp,
        &Glue::Bell,   &Glue::Resize, &Glue::PushLine,   nullptr,
    };
    vterm_screen_set_callbacks(screen_, &kCallbacks, this);
    // Damage is gathered over a whole Feed and reported once at its end.
    vterm_screen_set_damage_merge(screen_, VTERM_DAMAGE_SCREEN);
    vterm_screen_enable_altscreen(screen_, 1);
    vterm_screen_reset(screen_, 1);
    damage_ = Damage{0, rows_, 0};
}

TerminalModel::~TerminalModel() {
    vterm_free(vterm_);
}

void TerminalModel::Feed(std::string_view bytes) {
    if (!bytes.empty()) {
        guard_.Filter(bytes, columns_, safe_);
        vterm_input_write(vterm_, safe_.data(), safe_.size());
        vterm_screen_flush_damage(screen_);
    }
}

void TerminalModel::Resize(int rows, int columns) {
    rows = std::max(1, rows);
    columns = std::max(kLeastColumns, columns);
    if (rows == rows_ && columns == columns_) {
        return;
    }
    const bool shrinks = rows < rows_ || columns < columns_;
    vterm_set_size(vterm_, rows, columns);
    // libvterm 0.1.4 leaves the cursor above the screen (row -1) when fewer
    // rows push the cursor's own row off the top; the next character in
    // insert mode then writes outside the screen's memory. It also keeps a
    // scrolling region's top margin past the new bottom edge, and the next
    // line feed there moves a negative size of memory. The region goes back
    // to the whole screen, as xterm's does on a resize, and the cursor back
    // onto the screen, the only way libvterm offers: sequences.
    VTermPos pos{};
    vterm_state_get_cursorpos(vterm_obtain_state(vterm_), &pos);
    std::string fix = shrinks ? "\x1b[r" : "";
    if (shrinks || pos.row < 0 || pos.row >= rows || pos.col < 0 || pos.col >= columns) {
        fix += "\x1b[" + std::to_string(std::clamp(pos.row, 0, rows - 1) + 1) + ";" +
               std::to_string(std::clamp(pos.col, 0, columns - 1) + 1) + "H";
    }
    vterm_input_write(vterm_, fix.data(), fix.size());
    vterm_screen_flush_damage(screen_);
    rows_ = rows;
    columns_ = columns;
    // All of the new screen, and nothing past it (rows damaged before the
    // screen shrank are gone).
    damage_.first = 0;
    damage_.last = rows_;
}

void TerminalModel::Dirty(int first, int last) {
    first = std::max(0, first);
    last = std::min(rows_, last);
    if (first >= last) {
        return;
    }
    if (damage_.first >= damage_.last) {
        damage_.first = first;
        damage_.last = last;
    } else {
        damage_.first = std::min(damage_.first, first);
        damage_.last = std::max(damage_.last, last);
    }
}

TerminalModel::Damage TerminalModel::TakeDamage() {
    const Damage taken = damage_;
    damage_ = Damage{};
    return taken;
}

TerminalCell TerminalModel::Cell(int row, int column) const {
    VTermScreenCell cell{};
    if (row < 0 || row >= rows_ || column < 0 || column >= columns_ ||
        vterm_screen_get_cell(screen_, VTermPos{row, column}, &cell) == 0) {
        return {};
    }
    return Glue::Convert(cell);
}

void TerminalModel::ReadLine(size_t line, std::vector<TerminalCell>& cells) const {
    cells.clear();
    const size_t stored = ScrollbackLines();
    if (line >= stored) {
        const size_t row = line - stored;
        if (row < static_cast<size_t>(rows_)) {
            cells.resize(static_cast<size_t>(columns_));
            VTermScreenCell cell{};
            for (int c = 0; c < columns_; ++c) {
                vterm_screen_get_cell(screen_, VTermPos{static_cast<int>(row), c}, &cell);
                cells[static_cast<size_t>(c)] = Glue::Convert(cell);
            }
        }
        return;
    }
    const std::string_view bytes = scrollback_.Line(line);
    size_t pos = 0;
    while (pos < bytes.size()) {
        const TextAttr attr = scrollback_.AttrAt({line, pos});
        const size_t runEnd = std::max(pos + 1, scrollback_.AttrRunEnd({line, pos}));
        while (pos < runEnd && pos < bytes.size()) {
            TerminalCell cell;
            cell.ch = NextUtf8(bytes, pos);
            cell.attr = attr;
            cell.width = IsWide(cell.ch) ? 2 : 1;
            cells.push_back(cell);
            if (cell.width == 2) {
                cell.ch = 0;
                cell.width = 0;
                cells.push_back(cell);
            }
        }
    }
}

std::string TerminalModel::LineText(size_t line, size_t fromCell, size_t toCell) const {
    std::vector<TerminalCell> cells;
    ReadLine(line, cells);
    std::string text;
    for (size_t c = fromCell; c < std::min(toCell, cells.size()); ++c) {
        if (cells[c].width != 0) {
            AppendUtf8(text, cells[c].ch == 0 ? U' ' : cells[c].ch);
        }
    }
    TrimBlanks(text);
    return text;
}

std::string TerminalModel::PlainText() const {
    std::string text;
    const size_t stored = ScrollbackLines();
    for (size_t line = 0; line < stored; ++line) {
        std::string_view bytes = scrollback_.Line(line);
        while (!bytes.empty() && bytes.back() == ' ') {
            bytes.remove_suffix(1);
        }
        text += bytes;
        text += "\r\n";
    }
    std::vector<std::string> rows;
    size_t used = static_cast<size_t>(std::clamp(cursor_.row + 1, 0, rows_));
    for (int row = 0; row < rows_; ++row) {
        rows.push_back(LineText(stored + static_cast<size_t>(row)));
        if (!rows.back().empty()) {
            used = std::max(used, rows.size());
        }
    }
    for (size_t row = 0; row < used; ++row) {
        text += rows[row];
        text += "\r\n";
    }
    return text;
}

void TerminalModel::ClearScrollback() {
    scrollback_.Clear();
}

TextBuffer TerminalModel::TakeAll() {
    // The screen's rows go where scrolling would put them: into the scrollback.
    int used = rows_;
    while (used > 0 && LineText(ScrollbackLines() + static_cast<size_t>(used - 1)).empty()) {
        --used;
    }
    std::vector<VTermScreenCell> cells(static_cast<size_t>(columns_));
    for (int row = 0; row < used; ++row) {
        for (int c = 0; c < columns_; ++c) {
            vterm_screen_get_cell(screen_, VTermPos{row, c}, &cells[static_cast<size_t>(c)]);
        }
        Glue::PushLine(columns_, cells.data(), this);
    }
    TextBuffer taken = scrollback_.TakeText();
    static constexpr std::string_view kHomeAndErase = "\x1b[H\x1b[2J";
    vterm_input_write(vterm_, kHomeAndErase.data(), kHomeAndErase.size());
    vterm_screen_flush_damage(screen_);
    damage_ = Damage{0, rows_, 0};
    return taken;
}

void TerminalModel::PutInFront(TextBuffer&& lines) {
    scrollback_.PutInFront(std::move(lines));
}

bool TerminalModel::ApplicationCursor() const {
    // libvterm keeps the mode to itself; what it would send for Up tells it.
    std::string sent;
    probe_ = &sent;
    vterm_keyboard_key(vterm_, VTERM_KEY_UP, VTERM_MOD_NONE);
    probe_ = nullptr;
    return sent == "\x1bOA";
}

void TerminalModel::Paste(std::string_view text) {
    std::string start;
    probe_ = &start;
    vterm_keyboard_start_paste(vterm_);
    probe_ = nullptr;
    if (!onOutput) {
        return;
    }
    // Each line end goes as the Enter key's CR, as terminals paste: a
    // bootloader's command line may take only CR.
    std::string inner;
    inner.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            continue;
        }
        inner += text[i] == '\n' ? '\r' : text[i];
    }
    if (start.empty()) {
        onOutput(inner);
        return;
    }
    for (size_t at = inner.find(kPasteEnd); at != std::string::npos; at = inner.find(kPasteEnd)) {
        inner.erase(at, kPasteEnd.size());
    }
    onOutput(start);
    onOutput(inner);
    vterm_keyboard_end_paste(vterm_);
}

// libvterm reports the mouse whatever the mode; only a device that asked
// gets reports.
void TerminalModel::MouseMove(int row, int column, int modifiers) {
    if (mouse_ == MouseReport::None) {
        return;
    }
    vterm_mouse_move(vterm_, row, column, static_cast<VTermModifier>(modifiers));
}

void TerminalModel::MouseButton(int button, bool pressed, int modifiers) {
    if (mouse_ == MouseReport::None) {
        return;
    }
    vterm_mouse_button(vterm_, button, pressed, static_cast<VTermModifier>(modifiers));
}
