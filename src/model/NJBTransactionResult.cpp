/*
 * Builds results and keeps their texts from being null. The shorter constructors delegate to the
 * one with three arguments, which passes both texts through nonNull, as the setter does; the
 * initWithSuccess functions wrap the matching constructor in a shared pointer.
 */
#include "model/NJBTransactionResult.h"

namespace {
// A literal "" is empty but not null, while a default QString is null; isNull tells them apart.
QString nonNull(const QString& text) {
    return text.isNull() ? QStringLiteral("") : text;
}
} // namespace

NJBTransactionResult::NJBTransactionResult(bool success)
    : NJBTransactionResult(success, QString(), QString()) {}

NJBTransactionResult::NJBTransactionResult(bool success, const QString& resultString)
    : NJBTransactionResult(success, resultString, QString()) {}

// The null texts that the shorter constructors hand on become empty here, so a new constructor
// should delegate here too.
NJBTransactionResult::NJBTransactionResult(bool success, const QString& resultString,
                                           const QString& extendedErrorString)
    : m_success(success)
    , m_resultString(nonNull(resultString))
    , m_extendedErrorString(nonNull(extendedErrorString)) {}

std::shared_ptr<NJBTransactionResult> NJBTransactionResult::initWithSuccess(bool success) {
    return std::make_shared<NJBTransactionResult>(success);
}

std::shared_ptr<NJBTransactionResult> NJBTransactionResult::initWithSuccess(bool success,
                                                                            const QString& resultString) {
    return std::make_shared<NJBTransactionResult>(success, resultString);
}

std::shared_ptr<NJBTransactionResult>
NJBTransactionResult::initWithSuccess(bool success, const QString& resultString,
                                      const QString& extendedErrorString) {
    return std::make_shared<NJBTransactionResult>(success, resultString, extendedErrorString);
}

void NJBTransactionResult::setResultString(const QString& text) {
    m_resultString = nonNull(text);
}
