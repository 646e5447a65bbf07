' Signs a message and encrypts it for its own sender, saves it, then opens that file as a recipient would.
'
'     cscript smime.vbs ann.pfx secret ann@example.com sealed.eml
Option Explicit

Const PfxFile = 2
Const Sha256 = "2.16.840.1.101.3.4.2.1"
Const Aes256 = "2.16.840.1.101.3.4.1.42"

Dim args, pfx, password, address, path, message, smime
Set args = WScript.Arguments
If args.Count < 4 Then Fail "Usage: smime.vbs PFX-FILE PASSWORD ADDRESS MESSAGE-FILE"
pfx = args(0)
password = args(1)
address = args(2)
path = args(3)

Set message = CreateObject("Corvane.Message")
message.FromAddr = address
message.ToAddr = address
message.Subject = "For your eyes only"
message.BodyText = "The key is under the mat."

Set smime = CreateObject("Corvane.SMIME")
Set smime.Message = message ' first, because a new message resets the certificates
smime.AlgorithmSigning = Sha256
smime.AlgorithmEncryption = Aes256
Check smime.SelectSenderCert(pfx, PfxFile, "", "", "", address, password)
Check smime.AddRecipientCert(pfx, PfxFile, "", "", "", address, password)
Check smime.SignAndEncrypt
' To send it instead: Set smtp.Message = smime.Message
If Not smime.Message.SaveMessage(path) Then Fail "Cannot write " & path
WScript.Echo "Signed, encrypted and saved"

Set message = CreateObject("Corvane.Message")
If Not message.ImportFromFile(path) Then Fail "Cannot read " & path
Set smime = CreateObject("Corvane.SMIME")
Set smime.Message = message
Check smime.DecryptAndVerify(pfx, PfxFile, password)

' Verified says that the text is as it was signed. Whether the signer is to be trusted is a question of its own.
If Not smime.Verified Then Fail "The message is not signed"
If smime.SignerCert.Status <> 0 Then Fail "The signer's certificate is not trusted"
WScript.Echo "Signed by " & smime.SignerCert.Email
WScript.Echo smime.Message.BodyText
WScript.Echo "Done."

Sub Check(succeeded)
    If Not succeeded Then Fail "Error " & smime.SMIMEError & " (" & Hex(smime.SMIMESpecificError) & ")"
End Sub

Sub Fail(text)
    WScript.Echo text
    WScript.Quit 1
End Sub
