"""Update feeds as the program reads them, written and signed one way for tools/release,
tools/update-keys and the tests: ECDSA over P-256 with SHA-256, a key named by the first 8 bytes
of the SHA-256 of its point, and a detached signature file of r then s."""
import hashlib
import json

from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import ec, utils


def point(public_key):
    """X then Y, 32 bytes each."""
    if not isinstance(public_key, ec.EllipticCurvePublicKey) or public_key.curve.name != "secp256r1":
        raise ValueError("not a P-256 public key")
    return public_key.public_bytes(serialization.Encoding.X962, serialization.PublicFormat.UncompressedPoint)[1:]


def key_id(public_key):
    """The id a feed's signature names its key by: 16 hex digits."""
    return hashlib.sha256(point(public_key)).digest()[:8].hex()


def read_private_key(data):
    """A P-256 private key from PEM bytes without a password; ValueError for anything else."""
    key = serialization.load_pem_private_key(data, password=None)
    if not isinstance(key, ec.EllipticCurvePrivateKey) or key.curve.name != "secp256r1":
        raise ValueError("not a P-256 private key")
    return key


def feed_bytes(fields, indent=None):
    """The feed's text, as it is signed and served."""
    text = json.dumps(fields, indent=indent).encode()
    return text + b"\n" if indent else text


def signature_file(feed, private_key):
    """The detached signature over the feed's exact bytes: {"key": <id>, "signature": <r then s>}."""
    r, s = utils.decode_dss_signature(private_key.sign(feed, ec.ECDSA(hashes.SHA256())))
    return json.dumps({"key": key_id(private_key.public_key()),
                       "signature": (r.to_bytes(32, "big") + s.to_bytes(32, "big")).hex()}).encode()
