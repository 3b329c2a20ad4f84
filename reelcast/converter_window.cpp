/*
 * The program's Qt window: it lays out the job list, the five buttons bound to actions and the
 * power-off box, builds the Conversion over the configured player, the job writer and a
 * LameDecoder of the configured program, and hands itself to ConverterCore as its ConverterUi. A
 * 500 ms timer calls the core's tick, in which a whole conversion runs while the AVI writer's
 * ProcessMessages keeps events flowing, so ticks, actions and closing can arrive nested inside it.
 * Messages go to a box, or to the log when nobody watches or the window exits when idle. A close
 * during a conversion is put off until the conversion has unwound.
 */
#include "reelcast/converter_window.h"

#include "reelcast/countdown_dialog.h"
#include "reelcast/texts.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QColor>
#include <QHeaderView>
#include <QMessageBox>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QTreeWidget>
#include <algorithm>

#include <cstdio>

namespace reelcast {

namespace {

QString q(const char* s) { return QString::fromUtf8(s); }
QString q(const std::string& s) { return QString::fromStdString(s); }

// One small mark per job state (Stopped, Converting, Waiting, Completed, Failed).
QIcon stateIcon(int state) {
    // Indexed by the state number; a state outside 0 to 4 gets the grey of index 0.
    static const QColor colours[] = {QColor(128, 128, 128), QColor(40, 110, 220), QColor(230, 170, 30),
                                     QColor(40, 160, 70), QColor(210, 50, 40)};
    QPixmap pm(18, 18);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(colours[state >= 0 && state < 5 ? state : 0]);
    p.setPen(Qt::NoPen);
    p.drawEllipse(QRectF(3, 3, 12, 12));
    return QIcon(pm);
}

QPushButton* button(QWidget* parent, QAction* action, const char* caption, QRect where) {
    auto* b = new QPushButton(q(caption), parent);
    b->setGeometry(where);
    QObject::connect(b, &QPushButton::clicked, action, &QAction::trigger);
    return b;
}

// Each column of the job list at its designed width, wider where a text needs it (the list then
// scrolls sideways).
void fitColumns(QTreeWidget* list) {
    static constexpr int kDesigned[] = {150, 80, 100};
    for (int c = 0; c < 3; ++c) {
        // Called through QAbstractItemView, where sizeHintForColumn is public; the wider of the
        // cells' and the header's hint wins.
        const int needed =
            std::max(static_cast<QAbstractItemView*>(list)->sizeHintForColumn(c), list->header()->sectionSizeHint(c));
        // A column is never narrower than designed: a needed width of 120 in the first column
        // still gives 150.
        list->setColumnWidth(c, std::max(kDesigned[c], needed));
    }
}

}  // namespace

DiscoviaMainForm::DiscoviaMainForm(const Services& services, QWidget* parent)
    : QWidget(parent), services_(services), decoder_(services.lameProgram) {
    setWindowTitle(q(texts::kCaption));
    setFixedSize(434, 295);
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);

    lvSWFFiles = new QTreeWidget(this);
    lvSWFFiles->setGeometry(8, 8, 345, 225);
    lvSWFFiles->setColumnCount(3);
    lvSWFFiles->setHeaderLabels({q(texts::kColumnMovie), q(texts::kColumnProgress), q(texts::kColumnState)});
    lvSWFFiles->header()->setStretchLastSection(false);
    fitColumns(lvSWFFiles);
    lvSWFFiles->setRootIsDecorated(false);
    lvSWFFiles->setSelectionMode(QAbstractItemView::SingleSelection);
    lvSWFFiles->setSelectionBehavior(QAbstractItemView::SelectRows);
    lvSWFFiles->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lvSWFFiles->header()->setSectionsClickable(false);
    // The list's light lavender, 16775416 as a Windows colour (0x00BBGGRR).
    constexpr unsigned kListColour = 16775416;
    // 16775416 is 0xFFF8F8: red 0xF8 from the low byte, green 0xF8, blue 0xFF from the high byte.
    const QColor list(int(kListColour & 0xFF), int((kListColour >> 8) & 0xFF), int((kListColour >> 16) & 0xFF));
    lvSWFFiles->setStyleSheet(QStringLiteral("QTreeWidget { background-color: %1; }").arg(list.name()));

    actCapture = new QAction(q(texts::kCapture), this);
    actCancel = new QAction(q(texts::kCancelAction), this);
    actMoveUp = new QAction(q(texts::kMoveUp), this);
    actMoveDown = new QAction(q(texts::kMoveDown), this);
    actDelete = new QAction(q(texts::kDelete), this);

    btnCapture = button(this, actCapture, texts::kCapture, QRect(12, 248, 97, 34));
    btnCancel = button(this, actCancel, texts::kCancelButton, QRect(144, 248, 97, 34));
    btnMoveUp = button(this, actMoveUp, texts::kMoveUp, QRect(360, 64, 64, 34));
    btnMoveDown = button(this, actMoveDown, texts::kMoveDown, QRect(360, 112, 64, 34));
    btnDelete = button(this, actDelete, texts::kDelete, QRect(360, 160, 64, 34));
    ckbAutoShutDown = new QCheckBox(q(texts::kAutoShutDown), this);
    ckbAutoShutDown->setGeometry(272, 253, 153, 25);

    // The conversion is made first because the core keeps a pointer to it.
    conversion_ = std::make_unique<Conversion>(*services_.player, jobWriter_, decoder_);
    core_ = std::make_unique<ConverterCore>(*this, conversion_.get(), services_.tempDir);
    core_->TempDirProblem = services_.tempDirProblem;
    // Lets the window handle events during a write; cleared in the destructor so it never calls
    // into a destroyed window.
    aviWriter_.ProcessMessages = [this] { processMessages(); };

    // startSoon starts the job now rather than at the next 500 ms tick.
    connect(actCapture, &QAction::triggered, this, [this] {
        core_->actCapture();
        startSoon();
    });
    connect(actCancel, &QAction::triggered, this, [this] { core_->actCancel(); });
    connect(actMoveUp, &QAction::triggered, this, [this] { core_->actMoveUp(); });
    connect(actMoveDown, &QAction::triggered, this, [this] { core_->actMoveDown(); });
    connect(actDelete, &QAction::triggered, this, [this] { core_->actDelete(); });

    tmrSystem.setInterval(500);
    connect(&tmrSystem, &QTimer::timeout, this, &DiscoviaMainForm::tmrSystemTimer);
    tmrSystem.start();
}

DiscoviaMainForm::~DiscoviaMainForm() {
    tmrSystem.stop();
    aviWriter_.ProcessMessages = nullptr;
}

// Counts only jobs of the program's own command line (ticket 0); false when there are none.
bool DiscoviaMainForm::allCompleted() const {
    int own = 0;
    for (int i = 0; i < core_->Jobs.Count(); ++i) {
        const TSWFFile* job = core_->Jobs.item(i);
        if (job->Ticket != 0) continue;
        ++own;
        if (job->State != JobState::Completed) return false;
    }
    return own > 0;
}

void DiscoviaMainForm::ProcessCommandLine(const std::vector<std::string>& arguments, uint64_t ticket) {
    core_->ProcessCommandLine(arguments, ticket);
    startSoon();
}

void DiscoviaMainForm::startSoon() {
    // Runs once the current handler has returned; skipped while the timer is stopped for the
    // countdown or closing.
    QTimer::singleShot(0, this, [this] {
        if (tmrSystem.isActive()) tmrSystemTimer();
    });
}

void DiscoviaMainForm::tmrSystemTimer() {
    core_->tick();
    // Only the outermost tick goes on to closing or exiting.
    if (core_->Converting) return;  // a tick nested inside the running conversion
    if (core_->isClosing()) {
        // The conversion that was running when the window was closed has unwound.
        if (!finishedClosing_) {
            finishedClosing_ = true;
            close();
        }
        return;
    }
    // Closes once no job waits or converts; stopped and failed jobs do not hold it open.
    if (exitWhenIdle_) {
        for (int i = 0; i < core_->Jobs.Count(); ++i) {
            JobState s = core_->Jobs.item(i)->State;
            if (s == JobState::Waiting || s == JobState::Converting) return;
        }
        close();
    }
}

int DiscoviaMainForm::rowCount() const { return lvSWFFiles->topLevelItemCount(); }

void DiscoviaMainForm::setRow(int index, const JobRow& row) {
    QTreeWidgetItem* item = lvSWFFiles->topLevelItem(index);
    // An index beyond the rows is ignored.
    if (!item) return;
    item->setText(0, q(row.caption));
    item->setText(1, q(row.progress));
    item->setText(2, q(row.status));
    // The whole status (a failure's reason may not fit its column), after what tells apart the
    // jobs of one movie.
    for (int c = 0; c < 3; ++c) item->setToolTip(c, q(row.tip.empty() ? row.status : row.tip));
    item->setIcon(0, stateIcon(row.stateImage));
    // Refitted after every row, so a long reason widens its column at once.
    fitColumns(lvSWFFiles);
}

void DiscoviaMainForm::resetRows(const std::vector<JobRow>& rows) {
    // The list is not repainted while it is rebuilt.
    lvSWFFiles->setUpdatesEnabled(false);
    lvSWFFiles->clear();
    for (size_t i = 0; i < rows.size(); ++i) {
        // The item exists before setRow looks it up by index.
        new QTreeWidgetItem(lvSWFFiles);
        setRow(int(i), rows[i]);
    }
    lvSWFFiles->setUpdatesEnabled(true);
}

void DiscoviaMainForm::log(const std::string& line) const {
    if (services_.log) services_.log(line);
    else std::fprintf(stderr, "reelcast: %s\n", line.c_str());
}

bool DiscoviaMainForm::nobodyWatches(const TSWFFile& job) const {
    // True when no one is expected at the screen: exiting when idle, shutting down when done, or a
    // job not started with the Capture action.
    return exitWhenIdle_ || ckbAutoShutDown->isChecked() || !job.StartedByHand;
}

void DiscoviaMainForm::reveal(const TSWFFile& job) {
    for (int i = 0; i < core_->Jobs.Count(); ++i) {
        if (core_->Jobs.item(i) != &job) continue;
        if (QTreeWidgetItem* item = lvSWFFiles->topLevelItem(i)) lvSWFFiles->scrollToItem(item);
        return;
    }
}

void DiscoviaMainForm::messageBox(const std::string& text) {
    QMessageBox::information(this, windowTitle(), q(text), QMessageBox::Ok);
}

void DiscoviaMainForm::showMessage(const std::string& text) {
    // A message of the running conversion is about its job.
    if (const TSWFFile* job = core_->messageJob()) return showJobMessage(*job, text);
    if (exitWhenIdle_) {
        // Nobody is there to press OK.
        log(text);
        return;
    }
    messageBox(text);
}

void DiscoviaMainForm::showJobMessage(const TSWFFile& job, const std::string& text) {
    reveal(job);
    if (nobodyWatches(job)) {
        // A box would hold up every job after this one until someone came to press OK.
        log(job.FileName() + ": " + text);
        return;
    }
    messageBox(texts::fillText(texts::kJobMessage, {job.FileName(), text}));
}

void DiscoviaMainForm::jobEnded(const TSWFFile& job) {
    if (onJobEnded) onJobEnded(job);
    if (job.State == JobState::Failed) reveal(job);
    if (job.State == JobState::Completed) return;
    // Completed is never logged; a stopped job only when exiting when idle; a failed job also when
    // nobody watches it.
    if (!exitWhenIdle_ && !(job.State == JobState::Failed && nobodyWatches(job))) return;
    std::string line = job.FileName() + ": " + statusText(job);
    if (!job.FailureDetail.empty()) line += " (" + job.FailureDetail + ")";
    log(line);
}

bool DiscoviaMainForm::confirm(const std::string& text) {
    return QMessageBox::question(this, windowTitle(), q(text), QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

void DiscoviaMainForm::bringToFront() {
    // A minimized window is restored first, or raising it would not show it.
    if (isMinimized()) showNormal();
    raise();
    activateWindow();
}

int DiscoviaMainForm::selectedRow() const {
    auto selected = lvSWFFiles->selectedItems();
    // -1 unless exactly one row is selected.
    if (selected.size() != 1) return -1;
    return lvSWFFiles->indexOfTopLevelItem(selected.front());
}

void DiscoviaMainForm::selectRow(int index) {
    if (QTreeWidgetItem* item = lvSWFFiles->topLevelItem(index)) {
        lvSWFFiles->clearSelection();
        item->setSelected(true);
        lvSWFFiles->setCurrentItem(item);
    }
}

bool DiscoviaMainForm::autoShutDownTicked() const { return ckbAutoShutDown->isChecked(); }
void DiscoviaMainForm::setAutoShutDown(bool ticked) { ckbAutoShutDown->setChecked(ticked); }

void DiscoviaMainForm::setSchedulerRunning(bool running) {
    if (running) tmrSystem.start();
    else tmrSystem.stop();
}

ConverterUi::CountdownResult DiscoviaMainForm::runCountdown(const std::function<bool()>& idle) {
    CountdownResult r;
    // Without a power service the result stays Cancelled, and the core unticks the box.
    if (!services_.power) return r;
    TTimeCountingForm dialog(*services_.power, services_.countdownClock, this, idle);
    // Any result other than the three named, such as Accepted, counts as switching off.
    switch (dialog.exec()) {
    case TTimeCountingForm::kRefused:
        r.end = CountdownEnd::Refused;
        r.reason = dialog.countdown().powerError();
        break;
    case TTimeCountingForm::kInterrupted: r.end = CountdownEnd::Interrupted; break;
    case QDialog::Rejected: r.end = CountdownEnd::Cancelled; break;
    default: r.end = CountdownEnd::SwitchingOff; break;
    }
    return r;
}

// Handles every pending event, including a nested timer tick, action or close.
void DiscoviaMainForm::processMessages() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

void DiscoviaMainForm::closeEvent(QCloseEvent* event) {
    // closing() has already set the cancel and stopped the timer.
    if (core_->closing()) {
        // A conversion is on the stack below us: let it see the cancel, finish its part files
        // and end its codec run; the scheduler closes the window once it has unwound.
        event->ignore();
        return;
    }
    event->accept();
}

}  // namespace reelcast
