/*
 * Builds the bar's controls and joins them to a TextSearch over the view's buffer. The box and the
 * options become a FindQuery. Finds start from a position taken from the view's selection. The
 * search's found, notFound, countChanged and restarted signals come back here to select the hit
 * and rewrite the place. Changes the view shows reach the search through Follow, at most once per
 * kFollowMs. When the view is destroyed, search_ is reset and the bar disabled; from then on Open,
 * Close, the finds, QueryChanged, ShowPlace and Follow each return at once, since each tests
 * search_ first.
 */
#include "find/FindBar.h"

#include <QAction>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QToolButton>
#include <algorithm>

#include "widgets/CharsetCodec.h"
#include "widgets/TextView.h"

// marker_ is built over *search_, so search_ must be declared before it, as it is. The dump list's
// search is made with openLastLine set.
FindBar::FindBar(TextView& view, bool dumpList, QWidget* parent)
    : QWidget(parent),
      view_(&view),
      search_(std::make_unique<TextSearch>(view.Buffer(),
                                           TextSearch::Options{.openLastLine = dumpList})),
      marker_(std::make_unique<MatchMarker>(*search_)) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(4, 2, 4, 2);
    auto* label = new QLabel(QStringLiteral("Find:"), this);
    box_ = new QLineEdit(this);
    label->setBuddy(box_);
    box_->installEventFilter(this);
    matchCase_ = new QCheckBox(QStringLiteral("Match case"), this);
    layout->addWidget(label);
    layout->addWidget(box_, 1);
    layout->addWidget(matchCase_);
    // Only the dump list gets Bytes; elsewhere bytes_ stays null, which QueryChanged and ShowPlace
    // test.
    if (dumpList) {
        bytes_ = new QCheckBox(QStringLiteral("Bytes"), this);
        layout->addWidget(bytes_);
        connect(bytes_, &QCheckBox::toggled, this, &FindBar::QueryChanged);
    }
    filter_ = new QCheckBox(QStringLiteral("Show matching lines only"), this);
    place_ = new QLabel(this);
    wrap_ = new QLabel(this);
    auto* close = new QToolButton(this);
    close->setText(QStringLiteral("Close"));
    layout->addWidget(filter_);
    layout->addWidget(place_);
    layout->addWidget(wrap_);
    layout->addWidget(close);

    next_ = new QAction(QStringLiteral("Find Next"), this);
    next_->setShortcut(Qt::Key_F3);
    previous_ = new QAction(QStringLiteral("Find Previous"), this);
    previous_->setShortcut(Qt::SHIFT | Qt::Key_F3);
    auto* escape = new QAction(this);
    escape->setShortcut(Qt::Key_Escape);
    // With this context, F3, Shift+F3 and Escape fire only while the focus is in the bar or its
    // children; Open adds the two find actions to the view as well, and Close takes them off.
    for (QAction* action : {next_, previous_, escape}) {
        action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        addAction(action);
    }
    connect(next_, &QAction::triggered, this, &FindBar::FindNext);
    connect(previous_, &QAction::triggered, this, &FindBar::FindPrevious);
    connect(escape, &QAction::triggered, this, &FindBar::Close);
    connect(close, &QToolButton::clicked, this, &FindBar::Close);

    connect(box_, &QLineEdit::textChanged, this, &FindBar::QueryChanged);
    connect(matchCase_, &QCheckBox::toggled, this, &FindBar::QueryChanged);
    // The search collects its matches' lines only while the filter is on; the guard skips both the
    // call and the signal once the search is gone.
    connect(filter_, &QCheckBox::toggled, this, [this](bool on) {
        if (search_) {
            search_->SetCollectLines(on);
            emit filterToggled(on);
        }
    });
    connect(search_.get(), &TextSearch::found, this, &FindBar::Found);
    connect(search_.get(), &TextSearch::notFound, this, &FindBar::NotFound);
    connect(search_.get(), &TextSearch::countChanged, this, &FindBar::ShowPlace);
    // After a restart, the selected match and any find under way no longer apply, so both are
    // dropped and the place is rewritten from the new count.
    connect(search_.get(), &TextSearch::restarted, this, [this] {
        current_.reset();
        searching_ = false;
        ShowPlace();
    });
    follow_.setSingleShot(true);
    connect(&follow_, &QTimer::timeout, this, &FindBar::Follow);
    connect(view_, &TextView::changesShown, this, &FindBar::Follow);
    // The search reads the view's text: it ends with the view.
    connect(view_, &QObject::destroyed, this, [this] {
        search_.reset();
        setEnabled(false);
    });
    hide();
}

void FindBar::Follow() {
    if (!search_ || !isVisible()) {
        return;
    }
    // Never followed counts as kFollowMs ago, so the first change is handed over at once.
    // Otherwise, 30 ms after the last handover, the timer is set for the 70 ms left; changes in
    // between find it running and return, so a burst costs one Update.
    const qint64 since = followed_.isValid() ? followed_.elapsed() : kFollowMs;
    if (since < kFollowMs) {
        if (!follow_.isActive()) {
            follow_.start(static_cast<int>(kFollowMs - since));
        }
        return;
    }
    follow_.stop();
    followed_.start();
    search_->Update();
}

FindBar::~FindBar() {
    // view_ is a QPointer, null when the view went first; otherwise the view must stop calling a
    // marker that is about to be destroyed.
    if (view_) {
        view_->SetMarker(nullptr);
    }
}

void FindBar::Open() {
    if (!search_) {
        return;
    }
    show();
    view_->SetMarker(marker_.get());
    // F3 finds from the view too while the bar is open.
    view_->addAction(next_);
    view_->addAction(previous_);
    box_->setFocus(Qt::ShortcutFocusReason);
    box_->selectAll();
    // The query is set again only if the box's text, encoded as the view holds it, differs from
    // the search's query, or if there is no pattern, as after Close cleared it.
    if (search_->Query().text != EncodeText(view_->CharacterSet(), box_->text()).bytes ||
        !search_->Pattern()) {
        QueryChanged();
    }
}

void FindBar::Close() {
    if (!search_) {
        return;
    }
    view_->removeAction(next_);
    view_->removeAction(previous_);
    view_->SetMarker(nullptr);
    // Unchecking the filter runs its toggled handler, which stops collecting lines and emits
    // filterToggled(false), before the query is cleared.
    filter_->setChecked(false);
    search_->SetQuery({});
    hide();
    view_->setFocus(Qt::ShortcutFocusReason);
}

void FindBar::QueryChanged() {
    if (!search_) {
        return;
    }
    // The text as the view's character set stores it; a character the set
    // cannot hold matches nothing.
    EncodedText encoded = EncodeText(view_->CharacterSet(), box_->text());
    const bool latin1 = encoded.refused < 0;
    FindQuery query;
    query.text = std::move(encoded.bytes);
    query.matchCase = matchCase_->isChecked();
    query.latin1Case = view_->CharacterSet() == Charset::Latin1;
    query.bytes = bytes_ != nullptr && bytes_->isChecked();
    // A query SetQuery refuses, or text with a character the set could not encode (refused not
    // negative), is marked invalid, so no find is asked.
    invalid_ = !search_->SetQuery(query) || !latin1;
    wrap_->clear();
    view_->InvalidateAll();
    if (search_->Pattern() != nullptr && !invalid_) {
        searching_ = true;
        backward_ = false;
        // Origin(false) starts at the selection's start, so the selected match is found again if
        // it still matches: with "ab" selected at offset 10, typing "abc" finds offset 10 first if
        // "abc" is there.
        search_->FindNext(Origin(false));
    }
    ShowPlace();
}

void FindBar::FindNext() {
    if (!search_) {
        return;
    }
    wrap_->clear();
    if (search_->Pattern() != nullptr && !invalid_) {
        searching_ = true;
        backward_ = false;
        search_->FindNext(Origin(true));
    }
    ShowPlace();
}

void FindBar::FindPrevious() {
    if (!search_) {
        return;
    }
    wrap_->clear();
    if (search_->Pattern() != nullptr && !invalid_) {
        searching_ = true;
        backward_ = true;
        // A backward find takes only matches starting before its origin, so starting from the
        // selection's start passes over the selected match.
        search_->FindPrevious(Origin(false));
    }
    ShowPlace();
}

TextPos FindBar::Origin(bool next) const {
    const TextBuffer& buffer = view_->Buffer();
    TextPos pos = buffer.SelectionStart();
    if (next && buffer.HasSelection()) {
        if (pos.column < buffer.LineLength(pos.line)) {
            ++pos.column;
        } else if (pos.line + 1 < buffer.StoredLines()) {
            pos = {pos.line + 1, 0};
        }
    }
    return pos;
}

void FindBar::Found(const FindHit& hit, bool wrapped) {
    searching_ = false;
    current_ = hit;
    const TextBuffer& buffer = view_->Buffer();
    view_->Select(buffer.OffsetOf(search_->StartOf(hit)), buffer.OffsetOf(search_->EndOf(hit)));
    if (wrapped) {
        wrap_->setText(backward_ ? QStringLiteral("Wrapped to the bottom")
                                 : QStringLiteral("Wrapped to the top"));
    }
    ShowPlace();
}

void FindBar::NotFound() {
    searching_ = false;
    current_.reset();
    ShowPlace();
}

void FindBar::ShowPlace() {
    if (!search_) {
        return;
    }
    // An invalid query with text in the box shows an error: "Not hex bytes" in bytes mode, else
    // "No matches". An empty box falls through to a cleared place.
    if (invalid_ && !box_->text().isEmpty()) {
        place_->setText(bytes_ != nullptr && bytes_->isChecked() ? QStringLiteral("Not hex bytes")
                                                                 : QStringLiteral("No matches"));
        return;
    }
    if (search_->Pattern() == nullptr) {
        place_->clear();
        return;
    }
    const size_t count = search_->Count();
    const bool done = search_->CountDone();
    if (count == 0) {
        // With no match yet, the place reads "Searching..." until the count is done and no find is
        // under way.
        place_->setText(done && !searching_ ? QStringLiteral("No matches")
                                            : QStringLiteral("Searching..."));
        return;
    }
    const QLocale english(QLocale::English);
    QString total = english.toString(static_cast<qulonglong>(count));
    if (search_->CountCapped()) {
        total += QLatin1Char('+');
    } else if (!done) {
        total += QStringLiteral("...");
    }
    // With no match selected, or an index of 0, only the total is shown; index 5 of a finished
    // count of 1234 reads "5 of 1,234", and the same count still running reads "1,234... matches".
    const size_t index = current_ ? search_->IndexOf(current_->start) : 0;
    place_->setText(index == 0 ? total + QStringLiteral(" matches")
                               : english.toString(static_cast<qulonglong>(index)) +
                                     QStringLiteral(" of ") + total);
}

QString FindBar::Place() const {
    return place_->text();
}

QString FindBar::WrapWord() const {
    return wrap_->text();
}

bool FindBar::eventFilter(QObject* watched, QEvent* event) {
    if (watched == box_ && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Returning true keeps Return and Enter from the line edit.
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            if (key->modifiers() & Qt::ShiftModifier) {
                FindPrevious();
            } else {
                FindNext();
            }
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}
