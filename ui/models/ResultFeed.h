#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <mutex>
#include <unordered_map>
#include <variant>
#include <vector>

#include "scan/HostRecords.h"

namespace ordalis::ui {

class ResultListModel;

// Shows the scan's host records as rows of the result list. Record changes arrive on any
// thread and are queued; the GUI thread takes them in batches (one posted event per batch,
// the changes of one host merged), so a scan thread never waits for the GUI thread. Rows keep
// the order in which hosts were first seen; a host's row is found by its address, wherever
// sorting put it.
class ResultFeed : public QObject, public HostRecordObserver {
    Q_OBJECT
  public:
    // Observes the table until destroyed; the model must outlive the feed.
    ResultFeed(HostRecordTable& records, ResultListModel* model, QObject* parent = nullptr);
    ~ResultFeed() override;
    ResultFeed(const ResultFeed&) = delete;
    ResultFeed& operator=(const ResultFeed&) = delete;

    void HostChanged(const HostRecord& record) override;
    void HostsCleared() override;

    // GUI thread: shows every change queued so far.
    void Flush();

  private:
    struct Cleared {};
    using Change = std::variant<Cleared, HostRecord>;

    void Apply(const HostRecord& record);
    int RowOf(const QString& address);

    HostRecordTable& records_;
    ResultListModel* model_;
    std::mutex lock_;
    std::vector<Change> pending_;
    // Where a host's latest queued change sits in pending_, so that later ones replace it.
    std::unordered_map<AddressNumber, std::size_t> pendingIndex_;
    bool posted_ = false;
    // GUI thread only: address text to row, checked against the row's text before use.
    QHash<QString, int> rows_;
};

}  // namespace ordalis::ui
