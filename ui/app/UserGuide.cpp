#include "ui/app/UserGuide.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>

namespace ordalis::ui {

namespace {

constexpr char kResourceFolder[] = ":/guide";
constexpr QFileDevice::Permissions kOwnerOnlyFolder =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
constexpr QFileDevice::Permissions kOwnerOnlyFile =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner;

struct PageReference {
    QString file;
    QString section;  // after "#", empty when none
};

PageReference SplitPage(const QString& page) {
    const qsizetype hash = page.indexOf(QLatin1Char('#'));
    if (hash < 0) {
        return {page, {}};
    }
    return {page.left(hash), page.mid(hash + 1)};
}

// Only a name inside the guide folder is a page; anything with a path could leave it.
bool IsPlainFileName(const QString& name) {
    return !name.isEmpty() && !name.contains(QLatin1Char('/')) &&
           !name.contains(QLatin1Char('\\')) && name != QLatin1String(".") &&
           name != QLatin1String("..");
}

// Made when missing; an existing folder is used only when it is a real folder that this
// process may restrict to its owner, which it cannot do with another user's folder.
bool PreparePrivateFolder(const QString& path) {
    if (QFileInfo(path).isSymLink()) {
        return false;
    }
    if (!QFileInfo::exists(path) && !QDir().mkpath(path)) {
        return false;
    }
    const QFileInfo info(path);
    return info.isDir() && !info.isSymLink() && QFile::setPermissions(path, kOwnerOnlyFolder);
}

QByteArray ReadAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Writes the guide's resource files into the folder; a file that already holds the same
// bytes is left alone, so repeated calls only touch what a newer program changed.
bool CopyGuideInto(const QString& folder) {
    const QStringList names = QDir(QString::fromLatin1(kResourceFolder)).entryList(QDir::Files);
    for (const QString& name : names) {
        const QByteArray content = ReadAll(QString::fromLatin1(kResourceFolder) + u'/' + name);
        const QString target = folder + u'/' + name;
        if (QFileInfo(target).isFile() && !QFileInfo(target).isSymLink() &&
            ReadAll(target) == content) {
            QFile::setPermissions(target, kOwnerOnlyFile);
            continue;
        }
        QSaveFile file(target);
        if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size() ||
            !file.commit()) {
            return false;
        }
        QFile::setPermissions(target, kOwnerOnlyFile);
    }
    return true;
}

// A private folder holding the guide copied out of the resources; empty when none could be
// made. The user's cache is preferred, since a fixed name in the shared temporary folder
// could be taken by someone else.
QString ExtractedGuideFolder() {
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    if (!cache.isEmpty()) {
        const QString folder = cache + QStringLiteral("/guide");
        if (PreparePrivateFolder(folder) && CopyGuideInto(folder)) {
            return folder;
        }
    }
    // One temporary copy serves the whole run (GUI thread only).
    static QString temporaryCopy;
    if (!temporaryCopy.isEmpty() && QFileInfo(temporaryCopy).isDir()) {
        return temporaryCopy;
    }
    QTemporaryDir temporary(QDir::tempPath() + QStringLiteral("/ordalis-guide-XXXXXX"));
    if (!temporary.isValid()) {
        return {};
    }
    temporary.setAutoRemove(false);  // the browser reads it after this call returns
    const QString folder = temporary.path();
    if (!PreparePrivateFolder(folder) || !CopyGuideInto(folder)) {
        QDir(folder).removeRecursively();
        return {};
    }
    temporaryCopy = folder;
    return folder;
}

}  // namespace

QStringList UserGuideSearchFolders() {
    QStringList folders;
    const QString fromEnvironment = qEnvironmentVariable("ORDALIS_GUIDE_DIR");
    if (!fromEnvironment.isEmpty()) {
        folders << fromEnvironment;
    }
    if (QCoreApplication::instance() != nullptr) {
        const QString programFolder = QCoreApplication::applicationDirPath();
        folders << programFolder + QStringLiteral("/guide")
                << QDir::cleanPath(programFolder + QStringLiteral("/../share/doc/ordalis/guide"));
    }
#ifdef ORDALIS_SOURCE_GUIDE_DIR
    folders << QStringLiteral(ORDALIS_SOURCE_GUIDE_DIR);
#endif
    return folders;
}

QString UserGuidePagePath(const QString& page, const QStringList& folders) {
    const QString file = SplitPage(page).file;
    if (!IsPlainFileName(file)) {
        return {};
    }
    for (const QString& folder : folders) {
        if (folder.isEmpty()) {
            continue;
        }
        const QFileInfo candidate(QDir(folder).filePath(file));
        if (candidate.isFile()) {
            return candidate.absoluteFilePath();
        }
    }
    if (!QFileInfo(QString::fromLatin1(kResourceFolder) + u'/' + file).isFile()) {
        return {};
    }
    const QString extracted = ExtractedGuideFolder();
    return extracted.isEmpty() ? QString() : extracted + u'/' + file;
}

QString UserGuideUrl(const QString& page) {
    const QString path = UserGuidePagePath(page, UserGuideSearchFolders());
    if (path.isEmpty()) {
        return {};
    }
    QUrl url = QUrl::fromLocalFile(path);
    const QString section = SplitPage(page).section;
    if (!section.isEmpty()) {
        url.setFragment(section);
    }
    return url.toString(QUrl::FullyEncoded);
}

}  // namespace ordalis::ui
