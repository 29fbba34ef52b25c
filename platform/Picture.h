#pragma once
#include <QString>
#include <optional>
#include <vector>

namespace ctb {

// Picture kinds of the framework, counted from 0; the module uses only the ledger accounts.
enum PictKind { ptContCtbl = 2 };

// A code picture such as "9.9.99.999.9999": groups of code positions separated by literals,
// one group per level. Codes are stored as shown, separators included ("1.1.01.001.0001").
class TDBPicture {
public:
    explicit TDBPicture(const QString& mask);  // an edit mask; anything after ';' is ignored

    const QString& mask() const { return mask_; }
    int GetTtNiveis() const { return int(levels_.size()); }  // number of levels
    int levelWidth(int level) const;                         // 1-based level; 0 outside

    // The code in its stored form, or nothing when it does not fit the picture. Accepted: the
    // code with its separators, ending after any complete level ("1.1.01"), or the bare code
    // positions ("1101" → "1.1.01"). Blanks are dropped first, and trailing separators, as a
    // masked edit leaves them for levels not typed.
    std::optional<QString> normalize(const QString& code) const;
    // Number of complete levels of a code; 0 when it does not fit the picture.
    int levelOf(const QString& code) const;
    bool isLastLevel(const QString& code) const { return levelOf(code) == GetTtNiveis(); }

private:
    struct Level {
        QString positions;  // mask characters of the level: 9, 0, A, a, L, l, C, c
        QString separator;  // literal written after it; empty for the last level
    };
    bool fits(QStringView part, const Level& level) const;
    QString mask_;
    std::vector<Level> levels_;
};

// Edit mask of the picture kind: for ptContCtbl the account picture of the settings; no
// other kind has a picture here (empty text).
QString DBPict(int kind = ptContCtbl);
TDBPicture DBPictObj(int kind = ptContCtbl);

}  // namespace ctb
