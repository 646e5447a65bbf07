// Address lists: the bare address and the display name of each element, and the syntax of an address.
#pragma once

#include "core/bstring.h"

namespace corvane
{

enum EmailSyntax
{
    kEmailInvalid = 0,
    kEmailWithHostName = 1,
    kEmailWithAddressLiteral = 2,
};

// The element may be the output itself, here and in GetFriendlyName.
bstring& GetPureAddress(bstring& bsOut, btext element);
wbstring& GetPureAddress(wbstring& wbsOut, wbtext element);
// An element without an address gives an empty string in its place. The name of a group is no element, its members are.
bstring::Vector& GetPureAddressList(bstring::Vector& out, btext list);
wbstring::Vector& GetPureAddressList(wbstring::Vector& out, wbtext list);
// An element without a name gives its address.
wbstring& GetFriendlyName(wbstring& wbsOut, wbtext element);
wbstring::Vector& GetFriendlyNameList(wbstring::Vector& out, wbtext list);

// The text after the last at sign; false when there is none.
bool GetAddressDomain(bstring& bsOut, btext address);
EmailSyntax CheckEmailSyntax(btext address);

// Address lists from the columns of an IMAP envelope. Columns of different lengths give an empty text.
wbstring& FormatEnvelopeAddresses(wbstring& wbsOut, const wbstring::Vector& names, const wbstring::Vector& mailboxes,
                                  const wbstring::Vector& hosts, wbtext delimiter);
wbstring& FormatEnvelopePureAddresses(wbstring& wbsOut, const wbstring::Vector& mailboxes,
                                      const wbstring::Vector& hosts, wbtext delimiter);

} // namespace corvane
