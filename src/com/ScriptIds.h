// The resource id of each class's registration script. The resource compiler reads this too, hence the macros.
#pragma once

#define IDR_Message 101
#define IDR_Attachment 103
#define IDR_Attachments 104
#define IDR_MIMEHeader 108
#define IDR_MIMEHeaders 109
#define IDR_BodyPart 111
#define IDR_POP3 112
#define IDR_SMTP 113
#define IDR_Messages 114
#define IDR_IMAP4 115
#define IDR_IMAP4Response 118
#define IDR_Envelope 119
#define IDR_Envelopes 120
#define IDR_BodyPartStructure 121
#define IDR_BodyPartStructures 122
#define IDR_Mailbox 123
#define IDR_Mailboxes 124
#define IDR_SSL 125
#define IDR_CertInfo 126
#define IDR_SMIME 127
#define IDR_FormElement 128
#define IDR_FormFile 129
#define IDR_FormElements 130
#define IDR_FormFiles 131
#define IDR_Uploader 132
#define IDR_MailboxStatus 133
