"""What the Prometheus tests share: a failed check ends the test with its message."""


class Failure(Exception):
    pass


def check(condition, message: str):
    if not condition:
        raise Failure(message)
    print(f"ok: {message}", flush=True)
