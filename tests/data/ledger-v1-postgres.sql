--
-- PostgreSQL database dump
--


-- Dumped from database version 15.18 (Debian 15.18-0+deb12u1)
-- Dumped by pg_dump version 15.18 (Debian 15.18-0+deb12u1)

SET statement_timeout = 0;
SET lock_timeout = 0;
SET idle_in_transaction_session_timeout = 0;
SET client_encoding = 'UTF8';
SET standard_conforming_strings = on;
SELECT pg_catalog.set_config('search_path', '', false);
SET check_function_bodies = false;
SET xmloption = content;
SET client_min_messages = warning;
SET row_security = off;

SET default_tablespace = '';

SET default_table_access_method = heap;

--
-- Name: dtu_ledger_history; Type: TABLE; Schema: public; Owner: -
--

CREATE TABLE public.dtu_ledger_history (
    id bigint NOT NULL,
    ident_key text NOT NULL,
    event text NOT NULL,
    at text NOT NULL,
    station text NOT NULL,
    port text NOT NULL,
    message text NOT NULL
);


--
-- Name: dtu_ledger_history_id_seq; Type: SEQUENCE; Schema: public; Owner: -
--

CREATE SEQUENCE public.dtu_ledger_history_id_seq
    START WITH 1
    INCREMENT BY 1
    NO MINVALUE
    NO MAXVALUE
    CACHE 1;


--
-- Name: dtu_ledger_history_id_seq; Type: SEQUENCE OWNED BY; Schema: public; Owner: -
--

ALTER SEQUENCE public.dtu_ledger_history_id_seq OWNED BY public.dtu_ledger_history.id;


--
-- Name: dtu_ledger_identity; Type: TABLE; Schema: public; Owner: -
--

CREATE TABLE public.dtu_ledger_identity (
    seq bigint NOT NULL,
    ident_key text NOT NULL,
    fields text NOT NULL,
    state text DEFAULT 'free'::text NOT NULL,
    station text DEFAULT ''::text NOT NULL,
    port text DEFAULT ''::text NOT NULL,
    info text DEFAULT ''::text NOT NULL,
    claimed_at text DEFAULT ''::text NOT NULL,
    finished_at text DEFAULT ''::text NOT NULL,
    message text DEFAULT ''::text NOT NULL,
    failed_command text DEFAULT ''::text NOT NULL,
    last_reply text DEFAULT ''::text NOT NULL,
    token text DEFAULT ''::text NOT NULL,
    holder_host text DEFAULT ''::text NOT NULL,
    holder_boot text DEFAULT ''::text NOT NULL,
    holder_pid bigint DEFAULT 0 NOT NULL,
    holder_start bigint DEFAULT 0 NOT NULL,
    lease_until bigint DEFAULT 0 NOT NULL
);


--
-- Name: dtu_ledger_identity_seq_seq; Type: SEQUENCE; Schema: public; Owner: -
--

CREATE SEQUENCE public.dtu_ledger_identity_seq_seq
    START WITH 1
    INCREMENT BY 1
    NO MINVALUE
    NO MAXVALUE
    CACHE 1;


--
-- Name: dtu_ledger_identity_seq_seq; Type: SEQUENCE OWNED BY; Schema: public; Owner: -
--

ALTER SEQUENCE public.dtu_ledger_identity_seq_seq OWNED BY public.dtu_ledger_identity.seq;


--
-- Name: dtu_ledger_meta; Type: TABLE; Schema: public; Owner: -
--

CREATE TABLE public.dtu_ledger_meta (
    name text NOT NULL,
    value text NOT NULL
);


--
-- Name: dtu_ledger_history id; Type: DEFAULT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.dtu_ledger_history ALTER COLUMN id SET DEFAULT nextval('public.dtu_ledger_history_id_seq'::regclass);


--
-- Name: dtu_ledger_identity seq; Type: DEFAULT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.dtu_ledger_identity ALTER COLUMN seq SET DEFAULT nextval('public.dtu_ledger_identity_seq_seq'::regclass);


--
-- Data for Name: dtu_ledger_history; Type: TABLE DATA; Schema: public; Owner: -
--

COPY public.dtu_ledger_history (id, ident_key, event, at, station, port, message) FROM stdin;
1	V1-0001	import	2026-12-17T22:57:34Z			
2	V1-0002	import	2026-12-17T22:57:34Z			
3	V1-0003	import	2026-12-17T22:57:34Z			
4	V1-0004	import	2026-12-17T22:57:34Z			
5	V1-0001	claimed	2026-12-17T22:57:37Z	ST-V1	/dev/pts/0	+MINFO: RX20-4G DTU,HW V1.2,FW V2.3.5,IMEI 866000000000022,ICCID 89860321245312345678
6	V1-0002	claimed	2026-12-17T22:57:37Z	ST-V1	/dev/pts/1	+MINFO: RX20-4G DTU,HW V1.2,FW V2.3.5,IMEI 866000000000011,ICCID 89860321245312345678
7	V1-0001	failed	2026-12-17T22:57:38Z	ST-V1	/dev/pts/0	下载失败！ 第 2/6 条命令 AT+DSCADDRV2@ 未被确认（发送 3 次），前 1 条已被设备接受。 设备最后回复：ERROR
8	V1-0002	done	2026-12-17T22:57:38Z	ST-V1	/dev/pts/1	下载成功！
\.


--
-- Data for Name: dtu_ledger_identity; Type: TABLE DATA; Schema: public; Owner: -
--

COPY public.dtu_ledger_identity (seq, ident_key, fields, state, station, port, info, claimed_at, finished_at, message, failed_command, last_reply, token, holder_host, holder_boot, holder_pid, holder_start, lease_until) FROM stdin;
3	V1-0003	[["DeviceIDZTY","V1-0003"],["PswZTY","pw-three"]]	free												0	0	0
4	V1-0004	[["DeviceIDZTY","V1-0004"],["PswZTY","pw-four"]]	free												0	0	0
1	V1-0001	[["DeviceIDZTY","V1-0001"],["PswZTY","pw-one"]]	failed	ST-V1	/dev/pts/0	+MINFO: RX20-4G DTU,HW V1.2,FW V2.3.5,IMEI 866000000000022,ICCID 89860321245312345678	2026-12-17T22:57:37Z	2026-12-17T22:57:38Z	下载失败！ 第 2/6 条命令 AT+DSCADDRV2@ 未被确认（发送 3 次），前 1 条已被设备接受。 设备最后回复：ERROR	AT+DSCADDRV2@	ERROR	289bebd1-81b2-4b68-af32-3c99d92db025	vm	8438d836-7f66-460c-b955-4c56276631c6	24193	119310	0
2	V1-0002	[["DeviceIDZTY","V1-0002"],["PswZTY","pw-two"]]	done	ST-V1	/dev/pts/1	+MINFO: RX20-4G DTU,HW V1.2,FW V2.3.5,IMEI 866000000000011,ICCID 89860321245312345678	2026-12-17T22:57:37Z	2026-12-17T22:57:38Z	下载成功！			7510d24e-bb2f-43ef-940a-8ec2a014dc32	vm	8438d836-7f66-460c-b955-4c56276631c6	24193	119310	0
\.


--
-- Data for Name: dtu_ledger_meta; Type: TABLE DATA; Schema: public; Owner: -
--

COPY public.dtu_ledger_meta (name, value) FROM stdin;
schema_version	1
columns	["DeviceIDZTY","PswZTY"]
\.


--
-- Name: dtu_ledger_history_id_seq; Type: SEQUENCE SET; Schema: public; Owner: -
--

SELECT pg_catalog.setval('public.dtu_ledger_history_id_seq', 8, true);


--
-- Name: dtu_ledger_identity_seq_seq; Type: SEQUENCE SET; Schema: public; Owner: -
--

SELECT pg_catalog.setval('public.dtu_ledger_identity_seq_seq', 4, true);


--
-- Name: dtu_ledger_history dtu_ledger_history_pkey; Type: CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.dtu_ledger_history
    ADD CONSTRAINT dtu_ledger_history_pkey PRIMARY KEY (id);


--
-- Name: dtu_ledger_identity dtu_ledger_identity_ident_key_key; Type: CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.dtu_ledger_identity
    ADD CONSTRAINT dtu_ledger_identity_ident_key_key UNIQUE (ident_key);


--
-- Name: dtu_ledger_identity dtu_ledger_identity_pkey; Type: CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.dtu_ledger_identity
    ADD CONSTRAINT dtu_ledger_identity_pkey PRIMARY KEY (seq);


--
-- Name: dtu_ledger_meta dtu_ledger_meta_pkey; Type: CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.dtu_ledger_meta
    ADD CONSTRAINT dtu_ledger_meta_pkey PRIMARY KEY (name);


--
-- Name: dtu_ledger_identity_state; Type: INDEX; Schema: public; Owner: -
--

CREATE INDEX dtu_ledger_identity_state ON public.dtu_ledger_identity USING btree (state, seq);


--
-- PostgreSQL database dump complete
--


