#!/usr/bin/env python3
"""storescp on 127.0.0.1 only: listens on PORT and hands each connection to a new
"storescp --inetd +B +xa -aet DEST -od FOLDER [OPTION...]", as inetd would. Runs until
killed."""
import socket
import subprocess
import sys

port, folder, options = int(sys.argv[1]), sys.argv[2], sys.argv[3:]
with socket.create_server(("127.0.0.1", port)) as server:
    while True:
        connection, _ = server.accept()
        subprocess.Popen(["storescp", "--inetd", "+B", "+xa", "-aet", "DEST", "-od", folder] + options,
                         stdin=connection, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        connection.close()
