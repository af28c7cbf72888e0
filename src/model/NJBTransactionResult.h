/*
 * Carries a success flag and two texts from an operation to whoever reports it; of the three, only
 * the result text has a setter.
 */
#pragma once

#include <QString>

#include <memory>

// The outcome of one device operation or task. Both texts are never null: null is stored as the empty text.
class NJBTransactionResult {
public:
    // Explicit, so that a plain bool does not silently turn into a result. Without an argument the
    // result is a failure.
    explicit NJBTransactionResult(bool success = false);
    NJBTransactionResult(bool success, const QString& resultString);
    NJBTransactionResult(bool success, const QString& resultString, const QString& extendedErrorString);

    static std::shared_ptr<NJBTransactionResult> initWithSuccess(bool success);
    static std::shared_ptr<NJBTransactionResult> initWithSuccess(bool success, const QString& resultString);
    static std::shared_ptr<NJBTransactionResult> initWithSuccess(bool success, const QString& resultString,
                                                                 const QString& extendedErrorString);

    bool success() const { return m_success; }
    // The reference points into this object: it must not outlive it, and it shows later changes by
    // setResultString.
    const QString& resultString() const { return m_resultString; }
    void setResultString(const QString& text);
    const QString& extendedErrorString() const { return m_extendedErrorString; }

private:
    bool m_success;
    QString m_resultString;
    QString m_extendedErrorString;
};
