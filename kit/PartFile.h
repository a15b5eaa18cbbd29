#pragma once
// A file being written before it takes its final name. It is made in the folder it will end
// in, under a name of the program's own (a prefix, six random letters and digits, a suffix),
// and held under an exclusive lock while its writer lives: the next start removes what a
// killed writer left (removeLeftovers), and never a file that another running copy still
// writes. The file goes with the object unless it was renamed away first; a name linked to
// it stays.

#include <QFile>
#include <QRegularExpression>
#include <QString>

namespace kit {

class PartFile {
public:
    // Creates folder/<prefix>XXXXXX<suffix>, readable and writable by its owner only.
    PartFile(const QString& folder, const QString& prefix, const QString& suffix);
    ~PartFile();
    PartFile(const PartFile&) = delete;
    PartFile& operator=(const PartFile&) = delete;

    bool isOpen() const { return lockFd_ >= 0; }
    // Why it could not be made (an error number), or 0.
    int error() const { return error_; }
    QString path() const { return path_; }
    // The file, open for writing (its writer may close it; the lock stays).
    QFile& file() { return file_; }

    // The names a part file of this prefix and suffix can have.
    static QRegularExpression namePattern(const QString& prefix, const QString& suffix);

private:
    QString path_;
    QFile file_;
    int lockFd_ = -1;
    int error_ = 0;
};

// Removes the regular files of folder whose names match pattern and that no writer holds
// locked. Links and folders are left. Returns how many went.
int removeLeftovers(const QString& folder, const QRegularExpression& pattern);

} // namespace kit
