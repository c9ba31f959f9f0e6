/*
 * Carries host changes from scan threads to the model through a queue guarded by lock_. The first
 * change after a flush posts one Flush; later ones join the batch already on its way. Flush takes
 * the batch and replays it in order on the GUI thread, where rows_ maps addresses to rows.
 */
#include "ui/models/ResultFeed.h"

#include <utility>

#include "base/Text.h"
#include "ui/models/ResultListModel.h"

namespace ordalis::ui {

namespace {

// Host names and vendors come from the network: control characters show as escapes.
QString Shown(const std::string& text) {
    const std::string visible = VisibleControlCharacters(text);
    return QString::fromUtf8(visible.data(), static_cast<qsizetype>(visible.size()));
}

}  // namespace

ResultFeed::ResultFeed(HostRecordTable& records, ResultListModel* model, QObject* parent)
    : QObject(parent), records_(records), model_(model) {
    records_.SetObserver(this);
}

ResultFeed::~ResultFeed() {
    records_.SetObserver(nullptr);
}

void ResultFeed::HostChanged(const HostRecord& record) {
    const std::lock_guard guard(lock_);
    // Replacing in place keeps the host's first position in the batch. No event is posted here,
    // since a non-empty queue already has one on its way.
    if (const auto queued = pendingIndex_.find(record.address); queued != pendingIndex_.end()) {
        pending_[queued->second] = record;
        return;
    }
    pendingIndex_[record.address] = pending_.size();
    pending_.emplace_back(record);
    if (!std::exchange(posted_, true)) {
        QMetaObject::invokeMethod(this, &ResultFeed::Flush, Qt::QueuedConnection);
    }
}

void ResultFeed::HostsCleared() {
    const std::lock_guard guard(lock_);
    // Whatever came before is gone with the rows.
    pending_.clear();
    pendingIndex_.clear();
    // The marker takes index 0, so hosts reported afterwards queue from index 1 and are shown
    // after the rows are cleared.
    pending_.emplace_back(Cleared{});
    if (!std::exchange(posted_, true)) {
        QMetaObject::invokeMethod(this, &ResultFeed::Flush, Qt::QueuedConnection);
    }
}

void ResultFeed::Flush() {
    std::vector<Change> batch;
    {
        // The queue, its index and posted_ are reset under one lock, so a change arriving next
        // starts a new batch and posts again. The model is updated after the lock is released, so
        // scan threads are not held up by it.
        const std::lock_guard guard(lock_);
        batch.swap(pending_);
        pendingIndex_.clear();
        posted_ = false;
    }
    for (const Change& change : batch) {
        if (std::holds_alternative<Cleared>(change)) {
            model_->Clear();
            rows_.clear();
        } else {
            Apply(std::get<HostRecord>(change));
        }
    }
}

int ResultFeed::RowOf(const QString& address) {
    const auto known = rows_.constFind(address);
    if (known != rows_.constEnd() && known.value() < model_->rowCount() &&
        model_->CellText(known.value(), kColumnAddress) == address) {
        return known.value();
    }
    // The rows were sorted or cleared since: learn them anew.
    rows_.clear();
    for (int row = 0; row < model_->rowCount(); ++row) {
        rows_.insert(model_->CellText(row, kColumnAddress), row);
    }
    return rows_.value(address, -1);
}

void ResultFeed::Apply(const HostRecord& record) {
    // The escaped text is the lookup key because it is also what the address cell holds.
    const QString address = Shown(record.addressText);
    int row = RowOf(address);
    if (row < 0) {
        row = model_->AppendRow(address);
        rows_.insert(address, row);
    }
    model_->SetCellText(row, kColumnHostName, Shown(record.hostName));
    model_->SetCellText(row, kColumnMacAddress, Shown(record.macAddress));
    model_->SetCellText(row, kColumnManufacturer, Shown(record.manufacturer));
    model_->SetCellText(row, kColumnStatus, Shown(record.StatusText()));
}

}  // namespace ordalis::ui
