// A program's arguments as exec wants them: local 8-bit bytes, in a null-ended array.
#pragma once

#include <QByteArray>
#include <QStringList>

#include <vector>

namespace fixtures {

class ArgumentVector {
public:
    explicit ArgumentVector(const QStringList& words) {
        for (const QString& word : words) bytes_.push_back(word.toLocal8Bit());
        for (QByteArray& word : bytes_) pointers_.push_back(word.data());
        pointers_.push_back(nullptr);
    }
    ArgumentVector(const ArgumentVector&) = delete;  // the pointers are into this one's bytes
    ArgumentVector& operator=(const ArgumentVector&) = delete;

    char** data() { return pointers_.data(); }

private:
    std::vector<QByteArray> bytes_;
    std::vector<char*> pointers_;
};

}  // namespace fixtures
