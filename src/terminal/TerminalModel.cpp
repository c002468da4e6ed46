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

std::string MoveTo(VTermPos pos, int rows, int columns) {
    return "\x1b[" + std::to_string(std::clamp(pos.row, 0, rows - 1) + 1) + ";" +
           std::to_string(std::clamp(pos.col, 0, columns - 1) + 1) + "H";
}

void AppendColour(std::string& sgr, const VTermColor& colour, bool isDefault, const char* select) {
    if (isDefault) {
        return;  // what SGR 0 sets
    }
    sgr += ';';
    sgr += select;
    if (VTERM_COLOR_IS_INDEXED(&colour)) {
        sgr += ";5;" + std::to_string(colour.indexed.idx);
    } else {
        sgr += ";2;" + std::to_string(colour.rgb.red) + ";" + std::to_string(colour.rgb.green) +
               ";" + std::to_string(colour.rgb.blue);
    }
}

// The SGR sequence that sets the state's pen as it is: libvterm offers no
// other way to put a pen back. Bold comes before the colours, so that no
// colour is brightened on the way.
std::string PenSequence(const VTermState* state) {
    std::string sgr = "\x1b[0";
    VTermValue value{};
    const auto flag = [&](VTermAttr attr, const char* on) {
        vterm_state_get_penattr(state, attr, &value);
        if (value.boolean != 0) {
            sgr += ';';
            sgr += on;
        }
    };
    flag(VTERM_ATTR_BOLD, "1");
    flag(VTERM_ATTR_ITALIC, "3");
    flag(VTERM_ATTR_BLINK, "5");
    flag(VTERM_ATTR_REVERSE, "7");
    flag(VTERM_ATTR_STRIKE, "9");
    vterm_state_get_penattr(state, VTERM_ATTR_UNDERLINE, &value);
    sgr += value.number == VTERM_UNDERLINE_SINGLE   ? ";4"
           : value.number == VTERM_UNDERLINE_DOUBLE ? ";21"
           : value.number == VTERM_UNDERLINE_CURLY  ? ";4:3"
                                                    : "";
    vterm_state_get_penattr(state, VTERM_ATTR_FONT, &value);
    if (value.number > 0 && value.number < 10) {
        sgr += ";" + std::to_string(10 + value.number);
    }
    vterm_state_get_penattr(state, VTERM_ATTR_FOREGROUND, &value);
    AppendColour(sgr, value.color, VTERM_COLOR_IS_DEFAULT_FG(&value.color), "38");
    vterm_state_get_penattr(state, VTERM_ATTR_BACKGROUND, &value);
    AppendColour(sgr, value.color, VTERM_COLOR_IS_DEFAULT_BG(&value.color), "48");
    return sgr + "m";
}

bool IsBlankRow(const std::vector<VTermScreenCell>& row) {
    return std::all_of(row.begin(), row.end(),
                       [](const VTermScreenCell& cell) { return cell.chars[0] == 0; });
}

}  // namespace

// libvterm 0.1.4 keeps the main screen's cells while the alternate screen is
// shown, but cuts off its bottom rows when the screen gets fewer, scrolling
// nothing into the scrollback. This copy, taken as the alternate screen is
// entered, shrinks as the main screen would and is put back on leaving it.
struct TerminalModel::MainScreen {
    std::vector<std::vector<VTermScreenCell>> rows;  // the top row first
    VTermPos cursor{};
    bool moved = false;  // lines went into the scrollback: libvterm's copy is stale
    size_t popped = 0;   // rows handed back to libvterm so far, the bottom one first
    VTermScreenCell blank{};
};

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
            case VTERM_PROP_CURSORBLINK:
                model.cursorBlink_ = value->boolean != 0;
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
        if (model.dropPushes_) {
            return 1;
        }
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

    // Only while the main screen is put back: growing the screen otherwise
    // takes no lines back from the scrollback.
    static int PopLine(int columns, VTermScreenCell* cells, void* user) {
        TerminalModel& model = Of(user);
        MainScreen* main = model.main_.get();
        if (!model.dropPushes_ || main == nullptr || main->popped >= main->rows.size()) {
            return 0;
        }
        const std::vector<VTermScreenCell>& row = main->rows[main->rows.size() - 1 - main->popped];
        ++main->popped;
        const size_t kept = std::min(row.size(), static_cast<size_t>(columns));
        std::copy_n(row.begin(), kept, cells);
        std::fill(cells + kept, cells + columns, main->blank);
        // A wide character cut in half by fewer columns would be written
        // past the end of its row.
        if (columns > 0 && cells[columns - 1].width > 1) {
            cells[columns - 1] = main->blank;
        }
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
        &Glue::Bell,   &Glue::Resize, &Glue::PushLine,   &Glue::PopLine,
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
    if (bytes.empty()) {
        return;
    }
    guard_.Filter(bytes, columns_, safe_);
    const std::string_view safe = safe_;
    size_t at = 0;
    for (const auto& [begin, end] : guard_.ScreenSwitches()) {
        Write(safe.substr(at, begin - at));
        if (!altScreen_ && safe[end - 1] == 'h') {
            KeepMainScreen();
        }
        Write(safe.substr(begin, end - begin));
        if (!altScreen_ && main_) {
            RestoreMainScreen();
        }
        at = end;
    }
    Write(safe.substr(at));
    vterm_screen_flush_damage(screen_);
}

void TerminalModel::Write(std::string_view bytes) {
    if (!bytes.empty()) {
        vterm_input_write(vterm_, bytes.data(), bytes.size());
    }
}

void TerminalModel::Resize(int rows, int columns) {
    rows = std::max(1, rows);
    columns = std::max(kLeastColumns, columns);
    if (rows == rows_ && columns == columns_) {
        return;
    }
    const bool shrinks = rows < rows_ || columns < columns_;
    const size_t pushed = damage_.pushed;
    int shift = 0;  // the rows the main screen's lines moved up
    if (altScreen_ && main_) {
        shift = ShrinkMainScreen(rows, columns);
    }
    vterm_set_size(vterm_, rows, columns);
    if (!altScreen_) {
        shift = static_cast<int>(damage_.pushed - pushed);
    }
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
        fix += MoveTo(pos, rows, columns);
    }
    Write(fix);
    if (shrinks) {
        PlaceSavedCursor(shift);
    }
    vterm_screen_flush_damage(screen_);
    rows_ = rows;
    columns_ = columns;
    // All of the new screen, and nothing past it (rows damaged before the
    // screen shrank are gone).
    damage_.first = 0;
    damage_.last = rows_;
}

// libvterm 0.1.4 keeps the saved cursor as it was when the screen shrinks,
// and restoring it then puts the cursor off the screen, where what follows
// is written outside the screen's memory. It offers no way to move the saved
// cursor but restoring it, moving it and saving it again; the current pen,
// which that replaces, is put back with SGR, and the cursor's look with its
// properties.
void TerminalModel::PlaceSavedCursor(int shift) {
    VTermState* state = vterm_obtain_state(vterm_);
    VTermPos current{};
    vterm_state_get_cursorpos(state, &current);
    const std::string pen = PenSequence(state);
    const Cursor look = cursor_;
    const bool blink = cursorBlink_;
    Write(
        "\x1b"
        "8");
    VTermPos saved{};
    vterm_state_get_cursorpos(state, &saved);
    saved.row -= shift;
    Write(MoveTo(saved, rows_, columns_) +
          "\x1b"
          "7" +
          MoveTo(current, rows_, columns_) + pen);
    VTermValue value{};
    value.boolean = look.visible ? 1 : 0;
    vterm_state_set_termprop(state, VTERM_PROP_CURSORVISIBLE, &value);
    value.boolean = blink ? 1 : 0;
    vterm_state_set_termprop(state, VTERM_PROP_CURSORBLINK, &value);
    value.number = look.shape == CursorShape::Underline ? VTERM_PROP_CURSORSHAPE_UNDERLINE
                   : look.shape == CursorShape::Bar     ? VTERM_PROP_CURSORSHAPE_BAR_LEFT
                                                        : VTERM_PROP_CURSORSHAPE_BLOCK;
    vterm_state_set_termprop(state, VTERM_PROP_CURSORSHAPE, &value);
}

void TerminalModel::KeepMainScreen() {
    auto main = std::make_unique<MainScreen>();
    VTermState* state = vterm_obtain_state(vterm_);
    vterm_state_get_cursorpos(state, &main->cursor);
    main->blank.width = 1;
    vterm_state_get_default_colors(state, &main->blank.fg, &main->blank.bg);
    main->rows.resize(static_cast<size_t>(rows_));
    for (int r = 0; r < rows_; ++r) {
        std::vector<VTermScreenCell>& row = main->rows[static_cast<size_t>(r)];
        row.resize(static_cast<size_t>(columns_));
        for (int c = 0; c < columns_; ++c) {
            vterm_screen_get_cell(screen_, VTermPos{r, c}, &row[static_cast<size_t>(c)]);
        }
    }
    main_ = std::move(main);
}

// As libvterm shrinks the main screen when it is shown: the rows below the
// last that holds text or the cursor go first, then lines from the top into
// the scrollback.
int TerminalModel::ShrinkMainScreen(int rows, int columns) {
    MainScreen& main = *main_;
    int pushed = 0;
    const int had = static_cast<int>(main.rows.size());
    if (rows < had) {
        int last = had - 1;
        while (last >= rows && last != main.cursor.row &&
               IsBlankRow(main.rows[static_cast<size_t>(last)])) {
            --last;
        }
        if (last + 1 > rows) {
            pushed = last + 1 - rows;
            for (int r = 0; r < pushed; ++r) {
                const std::vector<VTermScreenCell>& row = main.rows[static_cast<size_t>(r)];
                Glue::PushLine(static_cast<int>(row.size()), row.data(), this);
            }
            main.rows.erase(main.rows.begin(), main.rows.begin() + pushed);
            main.cursor.row = std::max(0, main.cursor.row - pushed);
            main.moved = true;
        }
        main.rows.resize(static_cast<size_t>(rows));
    }
    for (std::vector<VTermScreenCell>& row : main.rows) {
        row.resize(std::min(row.size(), static_cast<size_t>(columns)));
    }
    return pushed;
}

// Puts the kept main screen back into libvterm's, the only way it offers
// to set cells: growing the screen, which takes rows from the scrollback.
// The screen is first made one blank row, then grown by a row more than it
// has, taking the kept rows, and that blank row is cut off again; what is
// pushed out meanwhile is what is being replaced.
void TerminalModel::RestoreMainScreen() {
    std::unique_ptr<MainScreen> main = std::move(main_);
    if (!main->moved) {
        return;  // libvterm's copy shrank the same way
    }
    VTermState* state = vterm_obtain_state(vterm_);
    VTermPos cursor{};
    vterm_state_get_cursorpos(state, &cursor);
    const int rows = rows_;
    const int columns = columns_;
    main->rows.resize(static_cast<size_t>(rows));
    main_ = std::move(main);
    dropPushes_ = true;
    Write("\x1b[r");
    vterm_set_size(vterm_, 1, columns);
    Write("\x1b[H\x1b[2K");  // the cursor went up with the rows pushed out
    vterm_set_size(vterm_, rows + 1, columns);
    Write("\x1b[H");
    vterm_set_size(vterm_, rows, columns);
    dropPushes_ = false;
    main_.reset();
    Write(MoveTo(cursor, rows, columns));
    rows_ = rows;
    columns_ = columns;
    // All of the screen, and nothing past it (it had a row more meanwhile).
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
    for (const std::string& row : ScreenLines()) {
        text += row;
        text += "\r\n";
    }
    return text;
}

std::vector<std::string> TerminalModel::ScreenLines() const {
    const size_t stored = ScrollbackLines();
    std::vector<std::string> rows;
    size_t used = static_cast<size_t>(std::clamp(cursor_.row + 1, 0, rows_));
    for (int row = 0; row < rows_; ++row) {
        rows.push_back(LineText(stored + static_cast<size_t>(row)));
        if (!rows.back().empty()) {
            used = std::max(used, rows.size());
        }
    }
    rows.resize(used);
    return rows;
}

void TerminalModel::ClearScrollback() {
    scrollback_.Clear();
    clearedWhileLent_ = lent_;
}

TextBuffer TerminalModel::LendScrollback() {
    TextBuffer lent = std::move(scrollback_);
    scrollback_ = TextBuffer();
    lent_ = true;
    clearedWhileLent_ = false;
    return lent;
}

void TerminalModel::ReturnScrollback(TextBuffer text) {
    if (!lent_) {
        return;
    }
    lent_ = false;
    if (clearedWhileLent_) {
        return;
    }
    // Lines are pushed at the insertion point: wherever the text's viewer
    // left it, it goes back to the end.
    text.SetCaret({SIZE_MAX, SIZE_MAX});
    const size_t pushed = ScrollbackLines();
    for (size_t line = 0; line < pushed; ++line) {
        const std::string_view bytes = scrollback_.Line(line);
        for (size_t at = 0; at < bytes.size();) {
            const size_t end = std::max(at + 1, scrollback_.AttrRunEnd({line, at}));
            text.SetPen(scrollback_.AttrAt({line, at}));
            text.TypeRunAtEnd(bytes.substr(at, end - at));
            at = end;
        }
        text.SetPen({});
        text.TypeAtEnd('\r');
    }
    scrollback_ = std::move(text);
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
    clearedWhileLent_ = lent_;  // a lent scrollback is cleared with it
    static constexpr std::string_view kHomeAndErase = "\x1b[H\x1b[2J";
    vterm_input_write(vterm_, kHomeAndErase.data(), kHomeAndErase.size());
    vterm_screen_flush_damage(screen_);
    damage_ = Damage{0, rows_, 0};
    return taken;
}

void TerminalModel::PutInFront(TextBuffer&& lines) {
    scrollback_.PutInFront(std::move(lines));
    clearedWhileLent_ = false;  // undone: a lent scrollback comes back before it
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
