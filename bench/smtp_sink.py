"""An SMTP server that only receives, and so takes next to no time of its own."""

import socketserver
import threading

END_OF_DATA = b"\r\n.\r\n"


class Session(socketserver.StreamRequestHandler):
    def handle(self):
        self.wfile.write(b"220 localhost\r\n")
        for line in self.rfile:
            verb = line[:4].upper()
            if verb == b"DATA":
                self.wfile.write(b"354 Go on\r\n")
                self.receive_message()
            self.wfile.write(b"221 Bye\r\n" if verb == b"QUIT" else b"250 OK\r\n")

    def receive_message(self):
        buffer, size = self.server.buffer, 0
        while not buffer.endswith(END_OF_DATA, 0, size):
            received = self.request.recv_into(memoryview(buffer)[size:])
            if not received:
                raise ConnectionError("the message was cut short")
            size += received
        self.server.size = size - len(END_OF_DATA)


class SmtpSink(socketserver.TCPServer):
    def __init__(self, room):
        super().__init__(("127.0.0.1", 0), Session)
        self.port = self.server_address[1]
        self.buffer, self.size = bytearray(room), 0
        threading.Thread(target=self.serve_forever, daemon=True).start()

    def take_message(self):
        """The last message, without the line breaks at its end."""
        size, self.size = self.size, 0
        return bytes(self.buffer[:size]).rstrip(b"\r\n")
