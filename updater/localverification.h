#pragma once

#include <QString>
#include <QtGlobal>

// The progress arithmetic of local verification, shared by the verification task and its
// tests. Weights are bytes, except that an empty file weighs 1 so that it still moves the bar.

// The weight of a file of `size` bytes: `size`, or 1 when that is below 1.
qint64 verificationFileWeight(qint64 size);

// doneWeight × 100 / totalWeight, truncated towards zero; 100 when totalWeight is below 1.
int verificationPercent(qint64 doneWeight, qint64 totalWeight);

// "Arquivo <index + 1> de <count>: <file name> | <done> / <total> MB conferidos", the file name
// being the last component of the manifest path and the MB figures units of 1048576 with one
// decimal. Every number as Brazilian Portuguese writes it: '.' between groups of thousands and
// ',' as the decimal point ("1.834 de 4.210", "1.424,9 MB").
QString verificationProgressText(
    qint64 index, qint64 count, const QString &manifestPath, qint64 doneWeight, qint64 totalWeight);
